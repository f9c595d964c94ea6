// The contents of the tables: cells written out by hand for a representative set of rows, the
// marking of untranslated German cells where it is fixed row by row, and the conventions every
// cell keeps (placeholder tokens, line breaks, closing colons).
#include "base/texts/TextTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// A uniform view of one table, so that the checks below can walk every table alike.
struct TableView
{
    const char* name;
    std::size_t rows;
    std::size_t columns;
    const std::string& (*cell)(std::size_t, std::size_t);
};

template <const auto& Table> TableView viewOf(const char* aName)
{
    return {aName, Table.rowCount, Table.columnCount,
            [](std::size_t aRow, std::size_t aColumn) -> const std::string& {
                return Table.cell(aRow, aColumn);
            }};
}

const TableView kGeneral = viewOf<generalTextTable>("generalTextTable");
const TableView kGroupEvent = viewOf<groupEventTextTable>("groupEventTextTable");
const TableView kConnection = viewOf<connectionTextTable>("connectionTextTable");
const TableView kSecurity = viewOf<securityTextTable>("securityTextTable");
const TableView kMenu = viewOf<menuTextTable>("menuTextTable");
const TableView kContactAction = viewOf<contactActionTextTable>("contactActionTextTable");
const TableView kValidation = viewOf<validationTextTable>("validationTextTable");

const TableView kAllTables[] = {kGeneral, kGroupEvent,    kConnection, kSecurity,
                                kMenu,    kContactAction, kValidation};
// The tables whose texts are short single lines.
const TableView kLineTables[] = {kGroupEvent, kConnection, kSecurity};

std::string where(const TableView& aTable, std::size_t aRow, std::size_t aColumn)
{
    return std::string(aTable.name) + " row " + std::to_string(aRow) + " column " + std::to_string(aColumn);
}

struct RowCase
{
    const TableView& table;
    std::size_t row;
    std::vector<const char*> cells;
};

// clang-format off
const RowCase kRows[] = {
    {kGeneral, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {kGeneral, 1, {"Do you want to leave the session?", "Vuoi abbandonare la sessione?", "¿Desea salir de la sesión?", "Voulez-vous quitter la session?", "هل تود الخروج من الجلسة؟", "Do you want to leave the session?(TBT)"}},
    {kGeneral, 4, {"Server port:", "Porta del server:", "Puerto del servidor:", "Porte du serveur:", "منفذ الخادم", "Server Port(TBT):"}},
    {kGeneral, 12, {"Call", "Chiama", "Llama", "Appel", "مكالمة", "(TBT)"}},
    {kGeneral, 17, {"Server", "Server", "Servidor", "Serveur", "الخادم", "Server"}},
    {kGeneral, 250, {"Do you wish to add \"%s\"\r\nto your contact list?", "Vuoi aggiungere \"%s\"\r\nalla tua lista dei contatti?", "¿Desea agregar \"%s\"\r\na tu lista de contactos?", "Voulez-vous ajouter \"%s\"\r\nà votre liste de contacts?", "هل ترغب في إضافة \"%s\"\r\nإلى قائمة جهات الاتصال الخاصة بك؟", "Möchten Sie \"%s\"\r\nzu Ihrer Kontaktliste hinzufügen"}},
    {kGeneral, 349, {"Hello _$_£_UN_£_$_,\r\n\r\nI would like to add you to my talvoro™ contacts.\r\n\r\n$_M_N_$", "Ciao _$_£_UN_£_$_,\r\n\r\nvorrei aggiungerti ai miei contatti talvoro™.\r\n\r\n$_M_N_$", "Hola _$_£_UN_£_$_,\r\n\r\nme gustaría añadirte a mis contactos talvoro™.\r\n\r\n$_M_N_$", "Bonjour _$_£_UN_£_$_,\r\n\r\nje tiens à vous ajouter à mes contacts talvoro™.\r\n\r\n$_M_N_$", "مرحبا_$_£_UN_£_$_,\r\nاود ان اضيفك ضمن اتصالاتي في ™ talvoro\r\n$_M_N_$", "Hello _$_£_UN_£_$_,\r\n\r\nI would like to add you to my talvoro™ contacts (TBT).\r\n\r\n$_M_N_$"}},
    {kGeneral, 405, {"Server", "Server", "Servidor", "Serveur", "الخادم", "Server(TBT)"}},
    {kGeneral, 406, {"Server", "Server", "Servidor", "Serveur", "الخادم", "Server"}},
    {kGeneral, 628, {"__NUM__ result", "__NUM__ risultato", "__NUM__ result (TBT)", "__NUM__ result (TBT)", "__NUM__ result (TBT)", "__NUM__ result (TBT)"}},
    {kGeneral, 688, {"Minimum cut of __SS__ seconds", "Taglio minimo di __SS__ secondi", "Corte mínimo de __SS__ segundos", "Coupe minimale de __SS__ secondes", "الحد الأدنى من قطع __SS__ ثواني", "Minimum cut of __SS__ seconds TBT"}},
    {kGeneral, 817, {"Forwarded", "Forwarded", "Forwarded", "Forwarded", "Forwarded", "Forwarded (TBT)"}},
    {kGroupEvent, 0, {"test en", "test it", "test es", "test fr", "test", "test de"}},
    {kGroupEvent, 1, {"You created the group", "Hai creato il gruppo", "Ha creado el grupo", "Vous avez créé le groupe", "أنت قمت بإنشاء مجموعة", "You created the group (TBT)"}},
    {kGroupEvent, 5, {"__SRC_CRS__ added __DST_TSD__", "__SRC_CRS__ ha aggiunto __DST_TSD__", "__SRC_CRS__ añadió __DST_TSD__", "__SRC_CRS__ at-il ajouté __DST_TSD__", "__SRC_CRS__ أضاف __DST_TSD__", "__SRC_CRS__ added __DST_TSD__ (TBT)"}},
    {kGroupEvent, 10, {"You have removed __DST_TSD__", "Hai rimosso __DST_TSD__", "Haa eliminado a __DST_TSD__", "Vous avez supprimé __DST_TSD__", "أنت قمت بازالة __DST_TSD__", "You have removed __DST_TSD__ (TBT)"}},
    {kGroupEvent, 18, {"__SRC_CRS__ removed __DST_TSD__ from his role as administrator", "__SRC_CRS__ ha rimosso __DST_TSD__ dal ruolo di amministratore", "__SRC_CRS__ ha eliminado el rol de administrador a __DST_TSD__", "__SRC_CRS__ a supprimé __DST_TSD__ de son rôle d'administrateur", "قام __SRC_CRS__ إزالة __DST_TSD__ من دوره كمسؤول", "__SRC_CRS__ removed __DST_TSD__ from his role as administrator (TBT)"}},
    {kGroupEvent, 22, {"__SRC_CRS__ changed the group image", "__SRC_CRS__ ha cambiato l'immagine del gruppo", "__SRC_CRS__ ha cambiado la imagen del grupo", "__SRC_CRS__ a changé l'image du groupe", "__SRC_CRS__ قام بتغيير صورة المجموعة", "__SRC_CRS__ changed the group image (TBT)"}},
    {kConnection, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {kConnection, 3, {"Wrong user or password", "Utente o password errati", "Usuario o contraseña no válida", "Utilisateur ou mot de passe incorrect", "اسم المستخدم أو كلمة المرور خطأ", "Wrong user or password (TBT)"}},
    {kConnection, 5, {"This user is already logged on from another host", "Esiste già un utente collegato con questo nome", "Este usuario ya está conectado", "Il existe déjà un utilisateur connecté avec ce nom", "هناك مسبقا مستخدم متصل بهذا الاسم", "Dieser Teilnehmer ist bereits von einer anderen Stelle aus verbunden"}},
    {kConnection, 6, {"This agent is not compatible with the server", "Agente non compatibile con il server", "El agente no es compatible con el servidor", "L'agent n'est pas compatible avec le serveur", "العميل غير متوافق مع الخادم", "This agent is too old for the server{TBT}"}},
    {kConnection, 28, {"You have been disconnected by server", "Sei stato disconnesso dal server", "Ha sido desconectado por el servidor", "Vous avez été déconnecté du serveur", "لقدتم قطع الاتصال مع الخادم", "Impossible to reach server address{TBT}"}},
    {kConnection, 30, {"You have been disconnected by network failure", "Sei stato disconnesso dal server per network failure", "Ha sido desconectado debido a una falla en la red", "Vous avez été déconnecté par défaut du réseau", "لقد تم قطع الاتصال مع الخادم بسبب فشل في الشبكة", "You have been disconnected by network failure{TBT}"}},
    {kConnection, 31, {"No network connection available", "Nessuna connessione di rete disponibile", "No hay conexión de red disponible", "Pas de connexion réseau à utiliser", "ليست هناك شبكة الاتصال للاستعمال", "No network connection to use{TBT}"}},
    {kConnection, 35, {"Can't connect via proxy, check your settings", "Impossibile connettersi via proxy, controllare le impostazioni", "No es posible la conexión con el proxy, revise la cofiguración del proxy", "Impossible de se connecter à travers un serveur proxy, vérifiez vos paramètres proxy", "من المستحيل الا تصال عبر الخادم الوكيل. تحقق من معلمات الوكيل", "Can't connect via proxy, check your proxy settings{TBT}"}},
    {kConnection, 36, {"Proxy is not properly set up in system preferences", "Il proxy non è configuarto nelle preferenze di sistema", "El proxy no está configurado con los requisitos del sistema", "Proxy n'est pas correctement installé dans les préférences du système", "الوكيل غير محمل في نضام التفضيلات", "Proxy is not properly set up in system preferences{TBT}"}},
    {kSecurity, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {kSecurity, 11, {"TLS connection problem", "Errore nella connessione TLS", "Error en la conexión TLS", "Erreur dans la connexion TLS", "خطأ في الاتصال TLS", "TLS connection problem(TBT)"}},
    {kMenu, 0, {"talvoroVigil S", "talvoroVigil S", "talvoroVigil S", "talvoroVigil S", "talvoroVigil S", "talvoroVigil S"}},
    {kMenu, 1, {"About", "Informazioni su", "Acerca de", "À propos de", "معلومات حول", "Über"}},
    {kMenu, 3, {"Services", "Servizi", "Servicios", "Services", "خدمات", "(TBT)"}},
    {kMenu, 4, {"Hide ", "Nascondi ", "Ocultar ", "Masquer ", "اخفاء", "(TBT)"}},
    {kMenu, 7, {"Quit ", "Esci da ", "Salir de ", "Quitter ", "خروج", "Quit(TBT) "}},
    {kMenu, 21, {"Manual", "Manuale", "Manual", "Manuel", "يدوي", "Copy(TBT)"}},
    {kMenu, 30, {" Help", "Aiuto ", "Ayuda de ", "Aide de ", "مساعدة ", "(TBT)"}},
    {kMenu, 145, {"Forward _NMSGM_ messages", "Inoltra _NMSGM_ messaggi", "Reenviar _NMSGM_ mensajes", "Transférer _NMSGM_ messages", "إعادة توجيه _NMSGM_ رسالة", "Forward _NMSGM_ messages (TBT)"}},
    {kMenu, 146, {"Sendaro Vigil", "Sendaro Vigil", "Sendaro Vigil", "Sendaro Vigil", "Sendaro Vigil", "Sendaro Vigil"}},
    {kMenu, 158, {"__unused__", "__unused__", "__unused__", "__unused__", "__unused__", "__unused__"}},
    {kMenu, 167, {"Reset database", "Rimozione database", "Eliminación de la base de datos", "Supprimer le database", "إعادة تعيين قاعدة البيانات", "Reset database (TBT)"}},
    {kContactAction, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {kContactAction, 1, {"Try to connect", "Collegati", "Conexión en proceso", "Connexion en cours", "محاولةالاتصال", "Try to connect(TBT)"}},
    {kContactAction, 2, {"Configure talvoro™ Client", "Configura talvoro™ Client", "Configura talvoro™ Client", "Configurer talvoro™ Client", "تكوين عميل talvoro™", "Configure talvoro™ Client(TBT)"}},
    {kContactAction, 9, {"Add the contact", "Aggiungi il contatto", "Agregar el contacto", "Ajouter le contact", "أضف جهة الاتصال", "Add the contact (TBT)"}},
    {kContactAction, 21, {"Registered", "Registrati", "Registrados", "Enregistré", "مسجل", "Registriert"}},
    {kContactAction, 33, {"Contacts for chat", "Disponibili per chat", "Contactos para chatear", "Contacts pour clavardage", "جهات الاتصال لدردشة", "Chattable contacts(TBT)"}},
    {kContactAction, 40, {"click to receive", "click per ricevere", "click para recibir", "cliquez pour recevoir", "انقر للحصول على", "click to receive"}},
    {kContactAction, 87, {"WiFi", "WiFi", "WiFi", "WiFi", "وايفاي", "WiFi"}},
    {kContactAction, 89, {"Do you want to remove the selected calls?", "Vuoi eliminare le chiamate selezionate?", "¿Desea eliminar las llamadas seleccionadas?", "Voulez-vous supprimer les appels sélectionnés?", "هل تريد حذف المكالمات المحددة؟", "Möchten Sie die ausgewählten Anrufe löschen?"}},
    {kContactAction, 105, {"Show new messages", "Visualizza i nuovi messaggi", "Mostrar mensajes nuevos", "Afficher les nouveaux messages", "إظهار الرسائل الجديدة", "Show new messages (TBT)"}},
    {kValidation, 0, {"", "", "", "", ""}},
    {kValidation, 1, {"Field \"$field$\" in table \"$ttable$\" must be in range $min$..$max$", "Il campo \"$field$\" nella tabella \"$ttable$\" deve essere compreso fra $min$..$max$", "El campo \"$field$\" en la tabla \"$ttable$\" debe estar en el rango $min$..$max$", "Le champ \"$field$\" dans le tableau \"$ttable$\" doit être compris entre $min$..$max$", "Field \"$field$\" in table \"$ttable$\" must be in range $min$..$max$ {TBT}"}},
    {kValidation, 2, {"Field \"$field$\" in table \"$ttable$\" can not be empty", "Il campo \"$field$\" nella tabella \"$ttable$\" non può essere vuoto", "El campo \"$field$\" en la tabla $ttable$ no puede estar vacío", "Le champ \"$field$\" dans le tableau \"$ttable$\" ne peut pas être vide", "Field \"$field$\" in table \"$ttable$\" can not be empty {TBT}"}},
    {kValidation, 5, {"Video height must be multiple of 16", "Laltezza video deve essere multipla di 16", "La altura del video debe ser un múltiplo", "La hauteur vidéo doit être multiple de 16", "Video height must be multiple of 16 {TBT}"}},
    {kValidation, 12, {"The value \"$grant$\" of grant field is not valid", "Il valore \"$grant$\" del campo grant non è valido", "El valor \"$grant$\" del campo grant no es válido", "The value \"$grant$\" of grant field is not valid {TBT}", "The value \"$grant$\" of grant field is not valid {TBT}"}},
    {kValidation, 15, {"\"Audio_codec\" and \"audio_baud\" mismatch", "I valori di \"audio_codec\" e \"audio_baud\" non sono validi", "Los valores de \"audio_codec\" e \"audio_baud\" y no son válidos", "Les valeurs de \"audio_codec\" e \"audio_baud\" et ne sont pas valides", "\"Audio_codec\" and \"audio_baud\" mismatch {TBT}"}},
    {kValidation, 18, {"The \"TLS algorithm\" is not supported", "Il valore di \"TLS algorithm\" non è supportato", "El valor de \"TLS algorithm\" no es soportado", "The \"TLS algorithm\" is not supported {TBT}", "The \"TLS algorithm\" is not supported {TBT}"}},
};
// clang-format on

TEST(TextCells, GivenRowsHoldTheirTextsInEveryColumn)
{
    for (const RowCase& c : kRows) {
        ASSERT_EQ(c.cells.size(), c.table.columns) << where(c.table, c.row, 0);
        for (std::size_t column = 0; column < c.table.columns; ++column) {
            EXPECT_EQ(c.table.cell(c.row, column), c.cells[column]) << where(c.table, c.row, column);
        }
    }
}

struct GermanCase
{
    const TableView& table;
    std::vector<std::size_t> rows;
    const char* mark; // appended to the English text; null: the German text below
    const char* german;
};

// Where the German column is fixed row by row: German wording, English wording with one of the
// three marks, English variants, and English without a mark.
// clang-format off
const GermanCase kGerman[] = {
    {kGroupEvent, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, " (TBT)", nullptr},
    {kConnection, {3, 4, 7, 15, 39, 40, 42, 43, 44, 45, 48, 49, 50}, " (TBT)", nullptr},
    {kConnection, {20, 27, 46}, "(TBT)", nullptr},
    {kConnection, {8, 9, 10, 11, 12, 16, 17, 18, 19, 21, 22, 23, 24, 25, 29, 30, 32, 33, 34, 36, 37, 38}, "{TBT}", nullptr},
    {kConnection, {1}, nullptr, "Verbindungsaufbau mit dem Server"},
    {kConnection, {2}, nullptr, "OK, sie sind autorisiert"},
    {kConnection, {26}, nullptr, "Der Server hat ein problem sich mit der databasis zu verbinden"},
    {kConnection, {41}, nullptr, "Fehler"},
    {kConnection, {47}, nullptr, "Warte auf Netzwerk..."},
    {kConnection, {13}, nullptr, "Impossible to get the user company{TBT}"},
    {kConnection, {14}, nullptr, "Impossible to accept connection from the user company{TBT}"},
    {kSecurity, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, "(TBT)", nullptr},
    {kSecurity, {28}, " (TBT)", nullptr},
    {kSecurity, {12, 13, 14, 15, 16, 17, 19, 21, 22, 23, 24, 25, 26, 27, 29}, "", nullptr},
    {kSecurity, {6}, nullptr, "You have requested a secure connection with the server, but the server can not establish a secure connectio(TBT)"},
    {kSecurity, {18}, nullptr, "The security private key of the application is not correct, thereforecan not be made the secure connection request."},
    {kSecurity, {20}, nullptr, "The server's certificate is not recognized and therefore is not trusted. The problem may be caused by misconfiguration or a malicious that intercepts the connection."},
};
// clang-format on

TEST(TextCells, GermanColumnFollowsItsMarkingRowByRow)
{
    for (const GermanCase& c : kGerman) {
        for (std::size_t row : c.rows) {
            const std::string expected =
                c.mark != nullptr ? c.table.cell(row, 0) + c.mark : std::string(c.german);
            EXPECT_EQ(c.table.cell(row, 5), expected) << where(c.table, row, 5);
        }
    }
}

TEST(TextCells, ProductWordingStaysInEveryColumn)
{
    for (std::size_t column = 0; column < 6; ++column) {
        EXPECT_NE(connectionTextTable.cell(15, column).find("talvoro appliance"), std::string::npos)
            << column;
        EXPECT_NE(connectionTextTable.cell(20, column).find("talvoroVigil S"), std::string::npos) << column;
    }
}

TEST(TextCells, EveryCellHoldsTextSaveTheEmptyFirstValidationRow)
{
    for (const TableView& table : kAllTables) {
        for (std::size_t row = 0; row < table.rows; ++row) {
            for (std::size_t column = 0; column < table.columns; ++column) {
                const bool empty = table.cell(row, column).empty();
                EXPECT_EQ(empty, table.cell == kValidation.cell && row == 0) << where(table, row, column);
            }
        }
    }
}

// Every six-column table but the general one (see below) marks untranslated wording only in German.
TEST(TextCells, SixColumnTablesMarkOnlyTheGermanColumn)
{
    for (const TableView& table : {kMenu, kContactAction, kGroupEvent, kConnection, kSecurity}) {
        for (std::size_t row = 0; row < table.rows; ++row) {
            for (std::size_t column = 0; column <= 4; ++column) {
                EXPECT_EQ(table.cell(row, column).find("TBT"), std::string::npos)
                    << where(table, row, column);
            }
        }
    }
}

TEST(TextCells, ValidationTableRepeatsTheEnglishTextMarkedInItsFifthColumn)
{
    for (std::size_t row = 1; row < kValidation.rows; ++row) {
        const std::string marked = kValidation.cell(row, 0) + " {TBT}";
        EXPECT_EQ(kValidation.cell(row, 4), marked) << where(kValidation, row, 4);
        // Four French cells are still the English wording, marked the same way.
        const bool untranslated = row == 12 || row == 13 || row == 14 || row == 18;
        EXPECT_EQ(kValidation.cell(row, 3) == marked, untranslated) << where(kValidation, row, 3);
        for (std::size_t column = 0; column <= 2; ++column) {
            EXPECT_EQ(kValidation.cell(row, column).find("TBT"), std::string::npos)
                << where(kValidation, row, column);
        }
    }
}

// Short, single-line texts: nothing empty, no line break, quote or backslash, no blank at an end.
TEST(TextCells, CellsAreNonEmptySingleLinesWithoutQuotesOrOuterBlanks)
{
    for (const TableView& table : kLineTables) {
        for (std::size_t row = 0; row < table.rows; ++row) {
            for (std::size_t column = 0; column < table.columns; ++column) {
                const std::string& text = table.cell(row, column);
                SCOPED_TRACE(where(table, row, column));
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.find_first_of("\r\n\"\\"), std::string::npos);
                EXPECT_NE(text.front(), ' ');
                EXPECT_NE(text.back(), ' ');
            }
        }
    }
}

TEST(TextCells, TranslationsKeepTheClosingColonOfTheEnglishText)
{
    for (std::size_t row = 1; row < securityTextTable.rowCount; ++row) {
        const bool colon = securityTextTable.cell(row, 0).back() == ':';
        for (std::size_t column = 1; column <= 4; ++column) {
            // The Arabic label "File not present" stands without its colon.
            const bool expected = colon && !(row == 3 && column == 4);
            EXPECT_EQ(securityTextTable.cell(row, column).back() == ':', expected)
                << "row " << row << " column " << column;
        }
    }
}

// Tokens are replaced by callers, so a translation that drops, adds or misspells one breaks the text.
const char* const kTokens[] = {
    "__SRC_CRS__", "__DST_TSD__", "__APP__",      "$_HOST_$",  "__F:F__",    "__R:R__",      "__NF__",
    "__NAME__",    "__CCU__",     "__CONF__",     "__NUM__",   "__TOTAL__",  "__NUMADMIN__", "__GRPS__",
    "__FNB_BNF__", "__FLD__",     "__FIELD__",    "__IMAGE__", "__GRP_NM__", "__HH__",       "__DD__",
    "__SS__",      "___PXY___",   "_$_£_UN_£_$_", "$_M_N_$",   "$_M_C_$",    "_=UNAME=_",    "$E$",
    "%s",          "%d",          "#Num",
};

std::size_t occurrences(const std::string& aText, const std::string& aToken)
{
    std::size_t count = 0;
    for (std::size_t at = aText.find(aToken); at != std::string::npos;
         at = aText.find(aToken, at + aToken.size())) {
        ++count;
    }
    return count;
}

struct CellCase
{
    const TableView& table;
    std::size_t row;
    std::size_t column;
    const char* text;
};

// Single cells whose form is fixed: where the mark stands inside the text, English kept as it is.
// clang-format off
const CellCase kCells[] = {
    {kGeneral, 18, 5, "Server Port(TBT)"},
    {kGeneral, 63, 5, "Proxy address(TBT):"},
    {kGeneral, 252, 5, "(TBT)"},
    {kGeneral, 317, 5, "(TBT) Apply credentials for the following proxy server:\r\n___PXY___"},
    {kContactAction, 34, 5, "Callable contacts(TBT)"},
    {kMenu, 5, 5, "Hide Others(TBT)"},
    {kMenu, 56, 5, "Select All(TBT)"},
    {kMenu, 73, 5, "Clear(TBT)"},
    {kMenu, 151, 5, "Unable to make call, a replica is in Conference.(TBT)"},
    {kGeneral, 629, 2, "__NUM__ of __TOTAL__ results (TBT)"},
    {kGeneral, 629, 3, "__NUM__ of __TOTAL__ results (TBT)"},
    {kGeneral, 629, 4, "__NUM__ of __TOTAL__ results (TBT)"},
    {kGeneral, 5, 0, "\"__F:F__\" was sent"},
    {kGeneral, 809, 0, "The password must meet the following criteria:\r\n* a minimum length of 8 characters and a maximum of 30;\r\n* at least one uppercase letter;\r\n* at least one lowercase letter;\r\n* at least one number;\r\n* at least one special character."},
    // Translations once written wrongly: the verb agrees with its feminine subject.
    {kGeneral, 785, 4, "ستؤدي المتابعة إلى حذف سجل الرسائل والمكالمات المحفوظ على هذا الكمبيوتر. بعد إعادة التعيين قد يلزم إجراء 'استعادة كلمة المرور' وسيكون من الممكن تسجيل الدخول بكلمة المرور الجديدة."},
};
// clang-format on

TEST(TextCells, SingleCellsHoldTheirFixedText)
{
    for (const CellCase& c : kCells) {
        EXPECT_EQ(c.table.cell(c.row, c.column), c.text) << where(c.table, c.row, c.column);
    }
}

struct EnglishKeptCase
{
    const TableView& table;
    std::size_t row;
    std::vector<std::size_t> columns;
};

// Rows that keep the English wording, unmarked, in some translated columns.
const EnglishKeptCase kEnglishKept[] = {
    {kGeneral, 91, {1, 2, 3, 5}},
    {kGeneral, 807, {2, 3, 4}},
    {kGeneral, 808, {2, 3, 4}},
    {kGeneral, 816, {1, 2, 3, 4}},
    {kGeneral, 817, {1, 2, 3, 4}},
    {kGeneral, 17, {5}},
    {kGeneral, 406, {5}},
    {kGeneral, 70, {5}},
    {kGeneral, 697, {5}},
    {kContactAction, 40, {5}},
    {kContactAction, 72, {5}},
    {kContactAction, 73, {5}},
    {kContactAction, 87, {5}},
    {kMenu, 19, {5}},
    {kMenu, 88, {5}},
    {kMenu, 136, {5}},
};

TEST(TextCells, SomeRowsKeepTheEnglishWordingInTranslatedColumns)
{
    for (const EnglishKeptCase& c : kEnglishKept) {
        for (std::size_t column : c.columns) {
            EXPECT_EQ(c.table.cell(c.row, column), c.table.cell(c.row, 0)) << where(c.table, c.row, column);
        }
    }
    // The Italian of rows 807 and 808 is translated, as is the one-word label's Arabic.
    EXPECT_NE(kGeneral.cell(807, 1), kGeneral.cell(807, 0));
    EXPECT_NE(kGeneral.cell(808, 1), kGeneral.cell(808, 0));
    EXPECT_NE(kGeneral.cell(91, 4), kGeneral.cell(91, 0));
}

TEST(TextCells, GeneralTableMarksOnlyGermanCellsSaveTwoRows)
{
    for (std::size_t row = 0; row < kGeneral.rows; ++row) {
        for (std::size_t column = 0; column <= 4; ++column) {
            const bool marked = kGeneral.cell(row, column).find("TBT") != std::string::npos;
            const bool allowed = column >= 2 && (row == 628 || row == 629);
            EXPECT_EQ(marked, allowed) << where(kGeneral, row, column);
        }
    }
}

std::size_t lineBreaks(const std::string& aText)
{
    return occurrences(aText, "\r\n");
}

TEST(TextCells, GeneralTextsBreakLinesOnlyWithCrLfAsTheEnglishTextDoes)
{
    for (std::size_t row = 0; row < kGeneral.rows; ++row) {
        const std::size_t english = lineBreaks(kGeneral.cell(row, 0));
        for (std::size_t column = 0; column < kGeneral.columns; ++column) {
            const std::string& text = kGeneral.cell(row, column);
            EXPECT_EQ(occurrences(text, "\r"), lineBreaks(text)) << where(kGeneral, row, column);
            EXPECT_EQ(occurrences(text, "\n"), lineBreaks(text)) << where(kGeneral, row, column);
            // The Arabic contact request joins its paragraphs with single breaks.
            if (!(row == 349 && column == 4)) {
                EXPECT_EQ(lineBreaks(text), english) << where(kGeneral, row, column);
            }
        }
    }
}

TEST(TextCells, EveryCellCarriesTheTokensOfItsEnglishCell)
{
    for (const TableView& table : kAllTables) {
        for (std::size_t row = 0; row < table.rows; ++row) {
            const std::string& english = table.cell(row, 0);
            for (std::size_t column = 1; column < table.columns; ++column) {
                const std::string& text = table.cell(row, column);
                for (const char* token : kTokens) {
                    EXPECT_EQ(occurrences(text, token), occurrences(english, token))
                        << where(table, row, column) << " token " << token;
                }
                // Every token is built from these characters: a misspelt one changes their count.
                for (const char* mark : {"_", "$", "%", "#"}) {
                    EXPECT_EQ(occurrences(text, mark), occurrences(english, mark))
                        << where(table, row, column) << " '" << mark << "'";
                }
            }
        }
    }
}

} // namespace
