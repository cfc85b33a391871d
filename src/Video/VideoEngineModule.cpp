#include "Video/VideoEngineModule.h"

#include "Logging/Logger.h"
#include "Video/NoCameraVideoEngine.h"

#include <QLibrary>

namespace {

VideoEngineModule::MakeEngine load(const QString &path)
{
    if (path.isEmpty()) {
        Logger::shared().error(QStringLiteral("video"), "The video module is not installed");
        return nullptr;
    }
    // Never unloaded: engines and their threads may outlive any owner of the library.
    QLibrary library(path);
    auto make = reinterpret_cast<VideoEngineModule::MakeEngine>(library.resolve(VideoEngineModule::kMakeEngineSymbol));
    if (!make)
        Logger::shared().error(QStringLiteral("video"),
                               {"The video module did not load: ", priv(library.errorString())});
    return make;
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
