// What one second of a pomo costs the tray item: the countdown's next icon at every size,
// as the application asks for it on each tick (plain, and with the shared mark, on a panel
// the host says nothing of and on a known one), and the same icon read back the way a
// StatusNotifierItem host has it read (every size converted to ARGB32). Each iteration is
// a second the countdown has not shown just before, cycling through an hour.

#include "Config/ResourceBundle.h"
#include "UI/Menubar/StatusItem/StatusItemRenderer.h"
#include "UI/Theme/FontRegistration.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPixmap>
#include <QTextStream>

#include <benchmark/benchmark.h>

namespace {

using P = StatusItemPresentation;

// The build tree keeps the resources beside the application.
std::optional<QDir> bundle()
{
    QStringList folders = ResourceBundle::candidateFolders();
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../src");
    return ResourceBundle::find(folders);
}

QString countdownText(int second)
{
    const int left = 3600 - second % 3600;
    return QStringLiteral("%1:%2").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0'));
}

P presentation(int second, bool shared)
{
    P countdown = P::timer(countdownText(second));
    return shared ? P::shared(std::move(countdown)) : countdown;
}

void BM_CountdownSecond(benchmark::State &state)
{
    const bool shared = state.range(0) != 0;
    const StatusItemRenderer::Panel panel{false, state.range(1) != 0};
    StatusItemRenderer renderer(bundle());
    int second = 0;
    // Every glyph mask made once, as an application hours into its run has them.
    for (; second < 60; ++second)
        renderer.icon(presentation(second, shared), panel);
    for (auto _ : state) {
        const QIcon icon = renderer.icon(presentation(second++, shared), panel);
        benchmark::DoNotOptimize(icon.cacheKey());
    }
}
BENCHMARK(BM_CountdownSecond)
    ->ArgNames({"shared", "guessed"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_CountdownSecondReadByHost(benchmark::State &state)
{
    StatusItemRenderer renderer(bundle());
    const StatusItemRenderer::Panel panel{false, true};
    int second = 0;
    for (; second < 60; ++second)
        renderer.icon(presentation(second, false), panel);
    for (auto _ : state) {
        const QIcon icon = renderer.icon(presentation(second++, false), panel);
        for (const QSize &size : icon.availableSizes()) {
            const QImage read = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            benchmark::DoNotOptimize(read.constBits());
        }
    }
}
BENCHMARK(BM_CountdownSecondReadByHost)->Unit(benchmark::kMicrosecond);

// With --digest: one line per countdown text from 00:00 to 199:59, the digest of its pictures
// in every mark, panel and size, for comparing a change to the drawing with the drawing
// before it.
void printDigests()
{
    StatusItemRenderer renderer(bundle());
    QTextStream out(stdout);
    for (int minutes = 0; minutes < 200; ++minutes) {
        for (int seconds = 0; seconds < 60; ++seconds) {
            const QString text =
                QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (const P &presentation : {P::timer(text), P::onBreak(P::timer(text)), P::shared(P::timer(text)),
                                          P::badged(P::shared(P::onBreak(P::timer(text))))}) {
                for (const StatusItemRenderer::Panel panel :
                     {StatusItemRenderer::Panel{false, false}, StatusItemRenderer::Panel{true, false},
                      StatusItemRenderer::Panel{false, true}, StatusItemRenderer::Panel{true, true}}) {
                    const QIcon icon = renderer.icon(presentation, panel);
                    for (int size : StatusItemRenderer::kSizes) {
                        const QImage image = icon.pixmap(size).toImage();
                        hash.addData(
                            QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
                    }
                }
            }
            out << text << ' ' << hash.result().toHex() << '\n';
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    FontRegistration::registerFonts(FontRegistration::fontsURL(bundle()));
    if (app.arguments().contains(QStringLiteral("--digest"))) {
        printDigests();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
