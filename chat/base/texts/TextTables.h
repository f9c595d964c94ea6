#pragma once
// The seven multilingual text tables. The general, group-event, connection-state and TLS-problem
// tables are read through the lookups of "base/texts/Texts.h"; the menu, contact-action and
// validation tables are kept as the client's stock of wording and have no reader.
//
// The tables are built by static initialisers when the library is loaded: code that runs from
// another static initialiser must not read them.
#include "base/texts/TextTable.h"

// Six columns: English, Italian, Spanish, French, Arabic, German.
extern const TextTable<818, 6> generalTextTable;
extern const TextTable<168, 6> menuTextTable;
extern const TextTable<106, 6> contactActionTextTable;
extern const TextTable<23, 6> groupEventTextTable;
extern const TextTable<51, 6> connectionTextTable;
extern const TextTable<30, 6> securityTextTable;
// Five columns: English, Italian, Spanish, French, and English again marked " {TBT}".
extern const TextTable<19, 5> validationTextTable;
