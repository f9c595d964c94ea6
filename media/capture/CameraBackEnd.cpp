#include "capture/IZEV_VideoCapture.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// The machine's cameras until a back end for them exists: none, and every open refused.
class CZEV_NoCamera : public IZEV_CameraBackEnd
{
public:
    void SetFrameSink(IZEV_VideoCaptureEvents*) override {}
    uint32_t GetDeviceNames(std::string*) override { return 0; }
    bool Open(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    bool Close() override { return true; }
    std::string GetErrorText() override { return {}; }
    std::string GetDeviceName(uint32_t) override { return {}; }
};

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, ZEV_CameraBackEndFactory>& Registry()
{
    static std::map<std::string, ZEV_CameraBackEndFactory> factories;
    return factories;
}

} // namespace

bool ZEV_RegisterCameraBackEnd(const std::string& name, ZEV_CameraBackEndFactory factory)
{
    std::lock_guard guard(RegistryLock());
    Registry()[name] = factory;
    return true;
}

std::unique_ptr<IZEV_CameraBackEnd> ZEV_MakeCameraBackEnd()
{
    if (const char* chosen = std::getenv("TALVORO_DEVICES")) {
        std::lock_guard guard(RegistryLock());
        const auto found = Registry().find(chosen);
        if (found != Registry().end() && found->second)
            return found->second();
    }
    return std::make_unique<CZEV_NoCamera>();
}
