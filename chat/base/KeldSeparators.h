#pragma once
// The separators of the KELD body text and of the stored record texts, with the markers that
// stand for them inside field values. One set for the whole plug-in. They are constant-
// initialised, so static initialisers of any translation unit may read them.
//
// Escaping (escapeSeparators for record fields, the serializer for message values) replaces
// every separator by its marker, one pass per kind: levels 0 to 3, then the item separator, then
// the name/value separator. Unescaping replaces every marker by its separator in passes of the
// same order. The server, other clients and stored records read exactly these passes, so they
// stay as they are, and markers themselves are never escaped: escaping is not one-to-one.
// "\xA3S.S\xA3" and "__E.E$E.E__" both escape to "__E.E__S.S__E.E__", which reads back as the
// second. The limit: a text comes back as written unless its escaped form holds a marker that
// the escaping did not put there.
#include <array>
#include <string_view>

// Levels 0 to 3 of the body text ("$", byte 0xA7, "~", byte 0xA3); one byte each, no UTF-8.
inline constexpr std::array<std::string_view, 4> KELD_LEVEL_SEPARATORS = {"$", "\xA7", "~", "\xA3"};
inline constexpr std::array<std::string_view, 4> KELD_LEVEL_MARKERS = {"__S.S__", "__P.P__", "__Z.Z__",
                                                                       "__E.E__"};

// Item and name/value separators of the extended fields: standard alphabet.
inline constexpr std::string_view KELD_ITEM_SEPARATOR = "?";
inline constexpr std::string_view KELD_ITEM_MARKER = "__A.A__";
inline constexpr std::string_view KELD_NAME_VALUE_SEPARATOR = "=";
inline constexpr std::string_view KELD_NAME_VALUE_MARKER = "__U.U__";
// The same, alternate alphabet.
inline constexpr std::string_view KELD_ALT_ITEM_SEPARATOR = "!";
inline constexpr std::string_view KELD_ALT_ITEM_MARKER = "__B.B__";
inline constexpr std::string_view KELD_ALT_NAME_VALUE_SEPARATOR = "%";
inline constexpr std::string_view KELD_ALT_NAME_VALUE_MARKER = "__R.R__";

// "#" joins an invitee's database id and H.323 alias in call and invitation requests.
inline constexpr std::string_view KELD_ALIAS_SEPARATOR = "#";
inline constexpr std::string_view KELD_ALIAS_MARKER = "__C.C__";

// Markers of the conference start text.
inline constexpr std::string_view KELD_CONFERENCE_BLANK_MARKER = "__$\xA3\xA3$__";
inline constexpr std::string_view KELD_CONFERENCE_COLON_MARKER = "__$++$__";
