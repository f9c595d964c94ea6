// Lines that describe a change of a group chat. "__SRC_CRS__" stands for the member who made the
// change, "__DST_TSD__" for the member it concerns; "You" is the signed-in user.
#include "base/texts/TextTables.h"

namespace {

// clang-format off
constexpr TextTable<23, 6>::Cells kCells = {
    // English, Italian, Spanish, French, Arabic, German
    /*  0 */ {"test en", "test it", "test es", "test fr", "test", "test de"},
    /*  1 */ {"You created the group", "Hai creato il gruppo", "Ha creado el grupo", "Vous avez créé le groupe", "أنت قمت بإنشاء مجموعة", "You created the group (TBT)"},
    /*  2 */ {"__SRC_CRS__ created the group", "__SRC_CRS__ ha creato il gruppo", "__SRC_CRS__ creó el grupo", "__SRC_CRS__ a créé le groupe", "قام __SRC_CRS__ بانشاء المجموعة", "__SRC_CRS__ created the group (TBT)"},
    /*  3 */ {"You added __DST_TSD__", "Hai aggiunto __DST_TSD__", "Ha añadido __DST_TSD__", "Vous avez ajouté __DST_TSD__", "أنت قمت باضافة __DST_TSD__", "You added __DST_TSD__ (TBT)"},
    /*  4 */ {"__SRC_CRS__ added you", "__SRC_CRS__ ti ha aggiunto", "__SRC_CRS__ te añadió", "__SRC_CRS__ vous a ajouté", "__SRC_CRS__ وأضاف لك", "__SRC_CRS__ added you (TBT)"},
    /*  5 */ {"__SRC_CRS__ added __DST_TSD__", "__SRC_CRS__ ha aggiunto __DST_TSD__", "__SRC_CRS__ añadió __DST_TSD__", "__SRC_CRS__ at-il ajouté __DST_TSD__", "__SRC_CRS__ أضاف __DST_TSD__", "__SRC_CRS__ added __DST_TSD__ (TBT)"},
    /*  6 */ {"You deleted the group", "Hai cancellato il gruppo", "Has eliminado el grupo", "Vous avez supprimé le groupe", "أنت حذفت المجموعة", "You deleted the group (TBT)"},
    /*  7 */ {"__SRC_CRS__ deleted the group", "__SRC_CRS__ ha cancellato il gruppo", "__SRC_CRS__ eliminó el grupo", "__SRC_CRS__ a supprimé le groupe", "__SRC_CRS__ حذف المجموعة", "__SRC_CRS__ deleted the group (TBT)"},
    /*  8 */ {"You changed the group name", "Hai cambiato il nome del gruppo", "Has cambiado el nombre del grupo", "Vous avez changé le nom du groupe", "أنت قمت بتغيير اسم المجموعة", "You changed the group name (TBT)"},
    /*  9 */ {"__SRC_CRS__ changed the group name", "__SRC_CRS__ ha cambiato il nome del gruppo", "__SRC_CRS__ ha cambiado el nombre del grupo", "__SRC_CRS__ a changé le nom du groupe", "__SRC_CRS__ غير اسم المجموعة", "__SRC_CRS__ changed the group name (TBT)"},
    /* 10 */ {"You have removed __DST_TSD__", "Hai rimosso __DST_TSD__", "Haa eliminado a __DST_TSD__", "Vous avez supprimé __DST_TSD__", "أنت قمت بازالة __DST_TSD__", "You have removed __DST_TSD__ (TBT)"},
    /* 11 */ {"__SRC_CRS__ has removed you", "__SRC_CRS__ ti ha rimosso", "__SRC_CRS__ te ha eliminado", "__SRC_CRS__ vous a supprimé", "__SRC_CRS__ قام بازالتك", "__SRC_CRS__ has removed you (TBT)"},
    /* 12 */ {"__SRC_CRS__ has removed __DST_TSD__", "__SRC_CRS__ ha rimosso __DST_TSD__", "__SRC_CRS__ ha eliminado __DST_TSD__", "__SRC_CRS__ a supprimé __DST_TSD__", "__SRC_CRS__ بإزالة __DST_TSD__", "__SRC_CRS__ has removed __DST_TSD__ (TBT)"},
    /* 13 */ {"You've promoted __DST_TSD__ as an administrator", "Hai nominato __DST_TSD__ amministratore", "Has promovido __DST_TSD__ como administrador", "Vous avez promu __DST_TSD__ en tant qu'administrateur", "أنت قمت بترقية __DST_TSD__ كمسؤول", "You've promoted __DST_TSD__ as an administrator (TBT)"},
    /* 14 */ {"__SRC_CRS__ has promoted you to an administrator", "__SRC_CRS__ ti ha promosso a amministratore", "__SRC_CRS__ te ha promovido como administrador", "__SRC_CRS__ vous a promu à un administrateur", "__SRC_CRS__ قام بترقيتك إلى مسؤول", "__SRC_CRS__ has promoted you to an administrator (TBT)"},
    /* 15 */ {"__SRC_CRS__ promoted __DST_TSD__ as an administrator", "__SRC_CRS__ ha promosso __DST_TSD__ a amministratore", "__SRC_CRS__ promovió a __DST_TSD__ como administrador", "__SRC_CRS__ a promu __DST_TSD__ en tant qu'administrateur", "__SRC_CRS__ قام بترقية __DST_TSD__ كمسؤول", "__SRC_CRS__ promoted __DST_TSD__ as an administrator (TBT)"},
    /* 16 */ {"You have removed __DST_TSD__ from the role of administrator", "Hai rimosso __DST_TSD__ dal ruolo di amministratore", "Has quitado a __DST_TSD__ el rol de administrador", "Vous avez supprimé __DST_TSD__ du rôle d'administrateur", "أنت قمت بازالة __DST_TSD__ من دور المشرف", "You have removed __DST_TSD__ from the role of administrator (TBT)"},
    /* 17 */ {"__SRC_CRS__ removed you from the role of administrator", "__SRC_CRS__ ti ha rimosso dal ruolo di amministratore", "__SRC_CRS__ te ha quitado el rol de administrador", "__SRC_CRS__ vous a supprimé du rôle d'administrateur", "__SRC_CRS__ ازالك من دور المشرف", "__SRC_CRS__ removed you from the role of administrator (TBT)"},
    /* 18 */ {"__SRC_CRS__ removed __DST_TSD__ from his role as administrator", "__SRC_CRS__ ha rimosso __DST_TSD__ dal ruolo di amministratore", "__SRC_CRS__ ha eliminado el rol de administrador a __DST_TSD__", "__SRC_CRS__ a supprimé __DST_TSD__ de son rôle d'administrateur", "قام __SRC_CRS__ إزالة __DST_TSD__ من دوره كمسؤول", "__SRC_CRS__ removed __DST_TSD__ from his role as administrator (TBT)"},
    /* 19 */ {"__SRC_CRS__ left the group", "__SRC_CRS__ è uscito dal gruppo", "__SRC_CRS__ salió del grupo", "__SRC_CRS__ a quitté le groupe", "__SRC_CRS__ غادر المجموعة", "__SRC_CRS__ left the group (TBT)"},
    /* 20 */ {"You have left the group", "Hai lasciato il gruppo", "Tu has salido del grupo", "Vous avez quitté le groupe", "أنت غادرت المجموعة", "You have left the group (TBT)"},
    /* 21 */ {"You changed the group image", "Hai cambiato l'immagine del gruppo", "Has cambiado la imagen del grupo", "Vous avez changé l'image du groupe", "لقد قمت بتغيير صورة المجموعة", "You changed the group image (TBT)"},
    /* 22 */ {"__SRC_CRS__ changed the group image", "__SRC_CRS__ ha cambiato l'immagine del gruppo", "__SRC_CRS__ ha cambiado la imagen del grupo", "__SRC_CRS__ a changé l'image du groupe", "__SRC_CRS__ قام بتغيير صورة المجموعة", "__SRC_CRS__ changed the group image (TBT)"},
};
// clang-format on
static_assert(TextTable<23, 6>::complete(kCells), "every row needs its six cells");

} // namespace

// The extern declaration in TextTables.h gives this const object external linkage; without that
// include it would be private to this file and Texts.cpp would not link. The row number is the key
// callers pass to groupEventText(), so inserting or moving a row changes the meaning of later
// numbers. Row 2 with language 1 reads element 2 * 6 + 1 = 13, the Italian "created the group"
// line, and row 23 is already outside. A new row means raising 23 here, in kCells, in the
// assertion and in the header. Placeholders are stored as plain text and come back unreplaced.
const TextTable<23, 6> groupEventTextTable(kCells);
