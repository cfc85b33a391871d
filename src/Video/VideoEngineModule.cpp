#include "Video/VideoEngineModule.h"

#include "Platform/ModuleEntry.h"
#include "Video/NoCameraVideoEngine.h"

namespace {

VideoEngineModule::MakeEngine load(const QString &path)
{
    return reinterpret_cast<VideoEngineModule::MakeEngine>(ModuleEntry::resolve(
        path, VideoEngineModule::kMakeEngineSymbol, QStringLiteral("video"), QStringLiteral("video module")));
}

} // namespace

VideoEngineFactory VideoEngineModule::factory(QString path)
{
    // Made on the first call, on the main thread, and shared by every copy of the factory.
    auto loaded = std::make_shared<std::optional<MakeEngine>>();
    return [path = std::move(path), loaded]() -> std::shared_ptr<VideoEngine> {
        if (!*loaded)
            *loaded = load(path);
        if (MakeEngine make = **loaded)
            return std::shared_ptr<VideoEngine>(make());
        return std::make_shared<NoCameraVideoEngine>();
    };
}
