#include "sessiontool/SessionToolThread.h"

#include "core/Exceptions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

enum class Kind
{
    Decoding, // convert, save, audio: the destination takes the format's extension
    Repair    // fix, cut, nomsg, audiofix: "ivc" and the command's suffix
};

struct CommandEntry
{
    const char* word;
    Kind kind;
    const char* suffix;
};

constexpr CommandEntry kCommands[] = {
    {"convert", Kind::Decoding, ""},         {"save", Kind::Decoding, ""},  {"audio", Kind::Decoding, ""},
    {"fix", Kind::Repair, "_fix"},           {"cut", Kind::Repair, "_cut"}, {"nomsg", Kind::Repair, "_nomsg"},
    {"audiofix", Kind::Repair, "_audiofix"},
};

const CommandEntry* FindCommand(const std::string& word)
{
    for (const CommandEntry& command : kCommands)
        if (word == command.word)
            return &command;
    return nullptr;
}

// The length of the UTF-8 sequence starting at text[at], 1 for a byte that starts none.
size_t SequenceLength(const std::string& text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 1;
    if (at + length > text.size())
        return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// The longest prefix of whole characters that fits `units` UTF-16 units.
std::string CutToUtf16Units(const std::string& text, size_t units)
{
    size_t at = 0;
    size_t used = 0;
    while (at < text.size()) {
        const size_t length = SequenceLength(text, at);
        const size_t needed = length == 4 ? 2 : 1;
        if (used + needed > units)
            break;
        used += needed;
        at += length;
    }
    return text.substr(0, at);
}

} // namespace

std::string ZEV_SessionToolDefaultDestination(const std::string& command, const std::string& source,
                                              const std::string& format)
{
    const CommandEntry* found = FindCommand(command);
    if (!found)
        return {};
    std::filesystem::path path(source);
    path.replace_extension(found->kind == Kind::Decoding ? format : std::string("ivc"));
    // On this system a backslash is a character of a file name, not a separator: written as '/',
    // a name such as "a\\..\\..\\x.ivc" would put the output in another folder. The output stays
    // beside its source whatever the name holds.
    return path.string() + found->suffix;
}

std::string ZEV_SessionToolErrorText(const base_exception& e)
{
    const int32_t code = e.GetErrorCode();
    const char* systemText = code != 0 ? std::strerror(code) : "";
    char codeLine[32];
    std::snprintf(codeLine, sizeof codeLine, "0x%08" PRIX32 " ", static_cast<uint32_t>(code));
    std::string text;
    text += e.GetMessageText() ? e.GetMessageText() : "";
    text += '\n';
    text += e.GetName();
    text += '\n';
    text += e.GetFile() ? e.GetFile() : "";
    text += "(" + std::to_string(static_cast<int32_t>(e.GetLine())) + ")\n";
    text += codeLine;
    text += systemText ? systemText : "";
    text += '\n';
    return CutToUtf16Units(text, 1023);
}

CSessionToolThread::CSessionToolThread(std::string command, const ZEV_SessionToolEvents* callbacks)
    : m_tool(std::make_unique<CZEV_SessionTool>(callbacks)), m_command(std::move(command))
{
}

CSessionToolThread::~CSessionToolThread()
{
    m_tool->Stop();
    CZEV_MediaThread::Stop();
}

bool CSessionToolThread::Stop()
{
    m_tool->Stop();
    return CZEV_MediaThread::Stop();
}

void CSessionToolThread::SetSource(const std::string& path)
{
    m_source = path;
    m_tool->SetSourceName(path);
}

int CSessionToolThread::Step()
{
    try {
        Run();
    } catch (const base_exception& e) {
        m_tool->ReportError(m_source, ZEV_SessionToolErrorText(e));
    } catch (const std::exception& e) {
        m_tool->ReportError(m_source, e.what());
    } catch (...) {
        m_tool->ReportError(m_source, "ZEV Unknown exception");
    }
    m_finished.store(true);
    return kZEV_ThreadEnd;
}

void CSessionToolThread::Run()
{
    CZEV_SessionTool& tool = *m_tool;
    const int64_t start = startTime.empty() ? 0 : CZEV_SessionTool::ParseTimeArgument(startTime);
    const bool endGiven = !endTime.empty();
    const int64_t end = endGiven ? CZEV_SessionTool::ParseTimeArgument(endTime) : 0;

    // The source is checked before the word is looked at: its errors come before OnStart.
    {
        std::ifstream check;
        CZEV_SessionTool::OpenSource(check, m_source, m_command == "fix");
    }
    const CommandEntry* command = FindCommand(m_command);
    if (!command) {
        tool.ReportError(m_source, "Unknown command");
        return;
    }
    // Audio names its output itself; the others write the destination given, if any.
    const std::string target = destination.empty() || m_command == "audio"
                                   ? ZEV_SessionToolDefaultDestination(m_command, m_source, format)
                                   : destination;

    if (m_command == "fix")
        return tool.Fix(m_source, target);
    if (m_command == "cut")
        return tool.Cut(m_source, start, endGiven ? end : CZEV_SessionTool::kCutToTheEnd, target);
    if (m_command == "nomsg")
        return tool.NoMsg(m_source, target, "6");
    if (m_command == "audiofix")
        return tool.AudioFix(m_source, target);

    if (m_command == "save") {
        tool.Save(m_source, target, channel, start, endGiven ? end : kZEV_SessionNoEnd);
        return;
    }
    if (m_command == "audio") {
        tool.Audio(m_source, format, start, endGiven ? end : kZEV_SessionNoEnd);
        return;
    }
    tool.Convert(m_source, target, layout, start, endGiven ? end : kZEV_SessionNoEnd);
}
