#pragma once
// The audio codecs' fault guard and exception log.
//
// Every codec routine runs inside ZEV_RunGuarded: a C++ exception raised inside it is the codec's
// fault. There is deliberately no signal handler: a processor fault inside a codec that is fed
// network data ends the process rather than letting it run on with a corrupt heap.
//
// Threading: any thread; the log file is opened, appended and closed per record, without a lock.
#include <cstdint>
#include <optional>
#include <string>

// The code of a fault raised through the test seam or by the codec wrappers themselves.
struct ZEV_CodecFault
{
    uint32_t code;
};

// The code recorded for any other C++ exception (the code Windows gives a C++ exception).
constexpr uint32_t ZEV_CPP_EXCEPTION_CODE = 0xE06D7363;

// Test-only: the next guarded routine, on any thread, throws ZEV_CodecFault{code} before it
// starts. Not exported from the shared library.
void ZEV_InjectCodecFaultForTest(uint32_t code);

// The path of the exception log, or none when the folder cannot be named or the path would not fit
// the 1000 characters the log allows.
std::optional<std::string> ZEV_CodecFaultLogPath();

// Appends one record (local time with milliseconds and " [Exception]", then the code in
// hexadecimal) to the exception log. Best effort: a missing folder or an unopenable file skips
// the record; the folder is never created, the file is private to the user.
void ZEV_AppendCodecFaultRecord(uint32_t code);

// Throws the injected fault, if any (called at the start of every guarded routine).
void ZEV_RaiseInjectedCodecFault();

// Runs `routine`; answers its result, or nothing with `faultCode` set when it threw.
template <typename Result, typename Routine>
std::optional<Result> ZEV_RunGuarded(Routine&& routine, uint32_t& faultCode)
{
    try {
        ZEV_RaiseInjectedCodecFault();
        return routine();
    } catch (const ZEV_CodecFault& fault) {
        faultCode = fault.code;
    } catch (...) {
        faultCode = ZEV_CPP_EXCEPTION_CODE;
    }
    return std::nullopt;
}
