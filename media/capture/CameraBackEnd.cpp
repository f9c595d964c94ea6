#include "capture/CZEV_V4L2Capture.h"
#include "capture/IZEV_VideoCapture.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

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
    return std::make_unique<CZEV_V4L2Capture>();
}
