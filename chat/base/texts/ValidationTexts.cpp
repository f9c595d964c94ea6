// Validation messages about the fields of configuration records. "$field$" and "$ttable$" stand
// for a field's and a table's name. The fifth column holds no translation: it repeats the English
// text, marked. Row 0 is empty.
#include "base/texts/TextTables.h"

namespace {

// clang-format off
constexpr TextTable<19, 5>::Cells kCells = {
    // English, Italian, Spanish, French, English, marked
    /*  0 */ {"", "", "", "", ""},
    /*  1 */ {"Field \"$field$\" in table \"$ttable$\" must be in range $min$..$max$", "Il campo \"$field$\" nella tabella \"$ttable$\" deve essere compreso fra $min$..$max$", "El campo \"$field$\" en la tabla \"$ttable$\" debe estar en el rango $min$..$max$", "Le champ \"$field$\" dans le tableau \"$ttable$\" doit être compris entre $min$..$max$", "Field \"$field$\" in table \"$ttable$\" must be in range $min$..$max$ {TBT}"},
    /*  2 */ {"Field \"$field$\" in table \"$ttable$\" can not be empty", "Il campo \"$field$\" nella tabella \"$ttable$\" non può essere vuoto", "El campo \"$field$\" en la tabla $ttable$ no puede estar vacío", "Le champ \"$field$\" dans le tableau \"$ttable$\" ne peut pas être vide", "Field \"$field$\" in table \"$ttable$\" can not be empty {TBT}"},
    /*  3 */ {"Field \"$field$\" in table \"$ttable$\" must be a valid IP address", "Il campo \"$field$\" nella tabella \"$ttable$\" deve essere un indirizzo IP valido", "El campo \"$field$\" en la tabla \"$ttable$\" debe contener una dirección IP válida", "Le champ \"$field$\" dans le tableau \"$ttable$\" doit être une adresse IP correcte", "Field \"$field$\" in table \"$ttable$\" must be a valid IP address {TBT}"},
    /*  4 */ {"Video width must be multiple of 16", "La larghezza video deve essere multipla di 16", "La anchura del video debe ser un múltiplo de 16", "La largeur vidéo doit être multiple de 16", "Video width must be multiple of 16 {TBT}"},
    /*  5 */ {"Video height must be multiple of 16", "Laltezza video deve essere multipla di 16", "La altura del video debe ser un múltiplo", "La hauteur vidéo doit être multiple de 16", "Video height must be multiple of 16 {TBT}"},
    /*  6 */ {"Video sizes must be multiple of 16", "Le dimensioni del video devono essere multiple di 16", "Las dimensiones del video deben ser un múltiplo de 16", "Les dimensions de la vidéo doivent être multiple de 16", "Video sizes must be multiple of 16 {TBT}"},
    /*  7 */ {"Invalid video definition", "Definizioni video non valide", "Definición de video no válida", "Définitions vidéo non valides", "Invalid video definition {TBT}"},
    /*  8 */ {"The conference has invalid time parameters", "La conferenza presenta valori non corretti di start e stop", "Los valores de inicio y fin no son válidos", "La conférence comporte des paramètres temporels incorrects", "The conference has invalid time parameters {TBT}"},
    /*  9 */ {"The conference has no participants", "La conferenza non ha partecipanti", "La conferencia no tiene participantes", "La conférence n'a aucun participant", "The conference has no participants {TBT}"},
    /* 10 */ {"The conference duration exceeds the allowed maximum", "La durata della conferenza supera il massimo consentito", "La duración de la conferencia supera el máximo permitido", "La durée de la conférence dépasse le maximum autorisé", "The conference duration exceeds the allowed maximum {TBT}"},
    /* 11 */ {"The conference start time is already past", "L'orario di inizio della conferenza è già passato", "La hora de inicio de la conferencia ya ha pasado", "L'heure de début de la conférence est déjà passée", "The conference start time is already past {TBT}"},
    /* 12 */ {"The value \"$grant$\" of grant field is not valid", "Il valore \"$grant$\" del campo grant non è valido", "El valor \"$grant$\" del campo grant no es válido", "The value \"$grant$\" of grant field is not valid {TBT}", "The value \"$grant$\" of grant field is not valid {TBT}"},
    /* 13 */ {"The \"tunnel type\" value can be only 0 or 2", "Il valore di \"tunnel type\" può essere solo 0 o 2", "El valor de \"tunnel type\" puede ser solo 0 o 2", "The \"tunnel type\" value can be only 0 or 2 {TBT}", "The \"tunnel type\" value can be only 0 or 2 {TBT}"},
    /* 14 */ {"The \"tunnel alg\" value can be one of the next values: 0, 1, 2, 3, 5, 6, 7", "Il valore di \"tunnel alg\" deve essere uno dei seguenti valori 0, 1, 2, 3, 5, 6, 7", "El valor de \"tunnel alg\" debe ser uno de los siguiente valores 0, 1, 2, 3, 5, 6, 7", "The \"tunnel alg\" value can be one of the next values: 0, 1, 2, 3, 5, 6, 7 {TBT}", "The \"tunnel alg\" value can be one of the next values: 0, 1, 2, 3, 5, 6, 7 {TBT}"},
    /* 15 */ {"\"Audio_codec\" and \"audio_baud\" mismatch", "I valori di \"audio_codec\" e \"audio_baud\" non sono validi", "Los valores de \"audio_codec\" e \"audio_baud\" y no son válidos", "Les valeurs de \"audio_codec\" e \"audio_baud\" et ne sont pas valides", "\"Audio_codec\" and \"audio_baud\" mismatch {TBT}"},
    /* 16 */ {"Field \"$field$\" in table \"$ttable$\" is not valid", "Il campo \"$field$\" nella tabella \"$ttable$\" non è valido", "El campo \"$field$\" en la tabla \"$ttable$\" no es válido", "Le champ \"$field$\" dans le tableau \"$ttable$\" nest pas valid", "Field \"$field$\" in table \"$ttable$\" is not valid {TBT}"},
    /* 17 */ {"The conference kind is obsolete", "La tipologia di conferenza è obsoleta", "El tipo de conferencias es obsoleto", "Le genre de conférence est obsolète", "The conference kind is obsolete {TBT}"},
    /* 18 */ {"The \"TLS algorithm\" is not supported", "Il valore di \"TLS algorithm\" non è supportato", "El valor de \"TLS algorithm\" no es soportado", "The \"TLS algorithm\" is not supported {TBT}", "The \"TLS algorithm\" is not supported {TBT}"},
};
// clang-format on
static_assert(TextTable<19, 5>::complete(kCells), "every row needs its five cells");

} // namespace

const TextTable<19, 5> validationTextTable(kCells);
