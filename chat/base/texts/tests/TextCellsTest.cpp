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

enum class Table
{
    GroupEvent,
    Connection,
    Security,
};

const char* tableName(Table aTable)
{
    switch (aTable) {
    case Table::GroupEvent:
        return "groupEventTextTable";
    case Table::Connection:
        return "connectionTextTable";
    case Table::Security:
        return "securityTextTable";
    }
    return "?";
}

std::size_t rowCount(Table aTable)
{
    switch (aTable) {
    case Table::GroupEvent:
        return groupEventTextTable.rowCount;
    case Table::Connection:
        return connectionTextTable.rowCount;
    case Table::Security:
        return securityTextTable.rowCount;
    }
    return 0;
}

std::size_t columnCount(Table)
{
    return 6;
}

const std::string& cell(Table aTable, std::size_t aRow, std::size_t aColumn)
{
    switch (aTable) {
    case Table::GroupEvent:
        return groupEventTextTable.cell(aRow, aColumn);
    case Table::Connection:
        return connectionTextTable.cell(aRow, aColumn);
    case Table::Security:
        break;
    }
    return securityTextTable.cell(aRow, aColumn);
}

const Table kAllTables[] = {Table::GroupEvent, Table::Connection, Table::Security};

struct RowCase
{
    Table table;
    std::size_t row;
    std::array<const char*, 6> cells;
};

// clang-format off
const RowCase kRows[] = {
    {Table::GroupEvent, 0, {"test en", "test it", "test es", "test fr", "test", "test de"}},
    {Table::GroupEvent, 1, {"You created the group", "Hai creato il gruppo", "Ha creado el grupo", "Vous avez créé le groupe", "أنت قمت بإنشاء مجموعة", "You created the group (TBT)"}},
    {Table::GroupEvent, 5, {"__SRC_CRS__ added __DST_TSD__", "__SRC_CRS__ ha aggiunto __DST_TSD__", "__SRC_CRS__ añadió __DST_TSD__", "__SRC_CRS__ at-il ajouté __DST_TSD__", "__SRC_CRS__ أضاف __DST_TSD__", "__SRC_CRS__ added __DST_TSD__ (TBT)"}},
    {Table::GroupEvent, 10, {"You have removed __DST_TSD__", "Hai rimosso __DST_TSD__", "Haa eliminado a __DST_TSD__", "Vous avez supprimé __DST_TSD__", "أنت قمت بازالة __DST_TSD__", "You have removed __DST_TSD__ (TBT)"}},
    {Table::GroupEvent, 18, {"__SRC_CRS__ removed __DST_TSD__ from his role as administrator", "__SRC_CRS__ ha rimosso __DST_TSD__ dal ruolo di amministratore", "__SRC_CRS__ ha eliminado el rol de administrador a __DST_TSD__", "__SRC_CRS__ a supprimé __DST_TSD__ de son rôle d'administrateur", "قام __SRC_CRS__ إزالة __DST_TSD__ من دوره كمسؤول", "__SRC_CRS__ removed __DST_TSD__ from his role as administrator (TBT)"}},
    {Table::GroupEvent, 22, {"__SRC_CRS__ changed the group image", "__SRC_CRS__ ha cambiato l'immagine del gruppo", "__SRC_CRS__ ha cambiado la imagen del grupo", "__SRC_CRS__ a changé l'image du groupe", "__SRC_CRS__ قام بتغيير صورة المجموعة", "__SRC_CRS__ changed the group image (TBT)"}},
    {Table::Connection, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {Table::Connection, 3, {"Wrong user or password", "Utente o password errati", "Usuario o contraseña no válida", "Utilisateur ou mot de passe incorrect", "اسم المستخدم أو كلمة المرور خطأ", "Wrong user or password (TBT)"}},
    {Table::Connection, 5, {"This user is already logged on from another host", "Esiste già un utente collegato con questo nome", "Este usuario ya está conectado", "Il existe déjà un utilisateur connecté avec ce nom", "هناك مسبقا مستخدم متصل بهذا الاسم", "Dieser Teilnehmer ist bereits von einer anderen Stelle aus verbunden"}},
    {Table::Connection, 6, {"This agent is not compatible with the server", "Agente non compatibile con il server", "El agente no es compatible con el servidor", "L'agent n'est pas compatible avec le serveur", "العميل غير متوافق مع الخادم", "This agent is too old for the server{TBT}"}},
    {Table::Connection, 28, {"You have been disconnected by server", "Sei stato disconnesso dal server", "Ha sido desconectado por el servidor", "Vous avez été déconnecté du serveur", "لقدتم قطع الاتصال مع الخادم", "Impossible to reach server address{TBT}"}},
    {Table::Connection, 30, {"You have been disconnected by network failure", "Sei stato disconnesso dal server per network failure", "Ha sido desconectado debido a una falla en la red", "Vous avez été déconnecté par défaut du réseau", "لقد تم قطع الاتصال مع الخادم بسبب فشل في الشبكة", "You have been disconnected by network failure{TBT}"}},
    {Table::Connection, 31, {"No network connection available", "Nessuna connessione di rete disponibile", "No hay conexión de red disponible", "Pas de connexion réseau à utiliser", "ليست هناك شبكة الاتصال للاستعمال", "No network connection to use{TBT}"}},
    {Table::Connection, 35, {"Can't connect via proxy, check your settings", "Impossibile connettersi via proxy, controllare le impostazioni", "No es posible la conexión con el proxy, revise la cofiguración del proxy", "Impossible de se connecter à travers un serveur proxy, vérifiez vos paramètres proxy", "من المستحيل الا تصال عبر الخادم الوكيل. تحقق من معلمات الوكيل", "Can't connect via proxy, check your proxy settings{TBT}"}},
    {Table::Connection, 36, {"Proxy is not properly set up in system preferences", "Il proxy non è configuarto nelle preferenze di sistema", "El proxy no está configurado con los requisitos del sistema", "Proxy n'est pas correctement installé dans les préférences du système", "الوكيل غير محمل في نضام التفضيلات", "Proxy is not properly set up in system preferences{TBT}"}},
    {Table::Security, 0, {"_empty_", "_empty_", "_empty_", "_empty_", "_empty_", "_empty_"}},
    {Table::Security, 11, {"TLS connection problem", "Errore nella connessione TLS", "Error en la conexión TLS", "Erreur dans la connexion TLS", "خطأ في الاتصال TLS", "TLS connection problem(TBT)"}},
};
// clang-format on

TEST(TextCells, GivenRowsHoldTheirTextsInEveryColumn)
{
    for (const RowCase& c : kRows) {
        for (std::size_t column = 0; column < 6; ++column) {
            EXPECT_EQ(cell(c.table, c.row, column), c.cells[column])
                << tableName(c.table) << " row " << c.row << " column " << column;
        }
    }
}

struct GermanCase
{
    Table table;
    std::vector<std::size_t> rows;
    const char* mark; // appended to the English text; null: the German text below
    const char* german;
};

// Where the German column is fixed row by row: German wording, English wording with one of the
// three marks, English variants, and English without a mark.
// clang-format off
const GermanCase kGerman[] = {
    {Table::GroupEvent, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, " (TBT)", nullptr},
    {Table::Connection, {3, 4, 7, 15, 39, 40, 42, 43, 44, 45, 48, 49, 50}, " (TBT)", nullptr},
    {Table::Connection, {20, 27, 46}, "(TBT)", nullptr},
    {Table::Connection, {8, 9, 10, 11, 12, 16, 17, 18, 19, 21, 22, 23, 24, 25, 29, 30, 32, 33, 34, 36, 37, 38}, "{TBT}", nullptr},
    {Table::Connection, {1}, nullptr, "Verbindungsaufbau mit dem Server"},
    {Table::Connection, {2}, nullptr, "OK, sie sind autorisiert"},
    {Table::Connection, {26}, nullptr, "Der Server hat ein problem sich mit der databasis zu verbinden"},
    {Table::Connection, {41}, nullptr, "Fehler"},
    {Table::Connection, {47}, nullptr, "Warte auf Netzwerk..."},
    {Table::Connection, {13}, nullptr, "Impossible to get the user company{TBT}"},
    {Table::Connection, {14}, nullptr, "Impossible to accept connection from the user company{TBT}"},
    {Table::Security, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, "(TBT)", nullptr},
    {Table::Security, {28}, " (TBT)", nullptr},
    {Table::Security, {12, 13, 14, 15, 16, 17, 19, 21, 22, 23, 24, 25, 26, 27, 29}, "", nullptr},
    {Table::Security, {6}, nullptr, "You have requested a secure connection with the server, but the server can not establish a secure connectio(TBT)"},
    {Table::Security, {18}, nullptr, "The security private key of the application is not correct, thereforecan not be made the secure connection request."},
    {Table::Security, {20}, nullptr, "The server's certificate is not recognized and therefore is not trusted. The problem may be caused by misconfiguration or a malicious that intercepts the connection."},
};
// clang-format on

TEST(TextCells, GermanColumnFollowsItsMarkingRowByRow)
{
    for (const GermanCase& c : kGerman) {
        for (std::size_t row : c.rows) {
            const std::string expected =
                c.mark != nullptr ? cell(c.table, row, 0) + c.mark : std::string(c.german);
            EXPECT_EQ(cell(c.table, row, 5), expected) << tableName(c.table) << " row " << row;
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

// Short, single-line texts: nothing empty, no line break, quote or backslash, no blank at an end.
TEST(TextCells, CellsAreNonEmptySingleLinesWithoutQuotesOrOuterBlanks)
{
    for (Table table : kAllTables) {
        for (std::size_t row = 0; row < rowCount(table); ++row) {
            for (std::size_t column = 0; column < columnCount(table); ++column) {
                const std::string& text = cell(table, row, column);
                SCOPED_TRACE(std::string(tableName(table)) + " row " + std::to_string(row) + " column " +
                             std::to_string(column));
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
const char* const kTokens[] = {"__SRC_CRS__", "__DST_TSD__", "__APP__", "$_HOST_$"};

std::size_t occurrences(const std::string& aText, const std::string& aToken)
{
    std::size_t count = 0;
    for (std::size_t at = aText.find(aToken); at != std::string::npos;
         at = aText.find(aToken, at + aToken.size())) {
        ++count;
    }
    return count;
}

TEST(TextCells, EveryCellCarriesTheTokensOfItsEnglishCell)
{
    for (Table table : kAllTables) {
        for (std::size_t row = 0; row < rowCount(table); ++row) {
            const std::string& english = cell(table, row, 0);
            for (std::size_t column = 1; column < columnCount(table); ++column) {
                const std::string& text = cell(table, row, column);
                for (const char* token : kTokens) {
                    EXPECT_EQ(occurrences(text, token), occurrences(english, token))
                        << tableName(table) << " row " << row << " column " << column << " token " << token;
                }
                // Every token is built from these characters: a misspelt one changes their count.
                for (const char* mark : {"_", "$"}) {
                    EXPECT_EQ(occurrences(text, mark), occurrences(english, mark))
                        << tableName(table) << " row " << row << " column " << column << " '" << mark << "'";
                }
            }
        }
    }
}

} // namespace
