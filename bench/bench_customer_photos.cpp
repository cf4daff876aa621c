// Photos and attachments in the detail pane: selecting a customer with four 12-megapixel photos
// and 50 attachments, decoding one photo for its slot, and the peak memory of previews.
// The photos are stored as cameras and phones store them, with a 160×120 thumbnail in EXIF; the
// "without_thumbnails" cases use the same pictures without one (as some editors save them).
//
//   BM_RefreshDetail/cold   App::refresh_detail of that customer, the preview cache emptied before
//                           every run (the first selection after the start)
//   BM_RefreshDetail/cold_without_thumbnails
//                           the same for a customer whose four photos have no EXIF thumbnail
//   BM_RefreshDetail/warm   the first customer selected again (previews remembered by path, size
//                           and times)
//   BM_SlotPhoto/preview    one 12-megapixel camera JPEG decoded into the 78×64 slot as the window
//                           does
//   BM_SlotPhoto/preview_without_thumbnail
//                           the same picture without its thumbnail (decoded at 1/8 of its size)
//   BM_SlotPhoto/full       the same photo decoded in full, then scaled down (for comparison)
//   BM_PreviewPeak/<image>  the peak a 520×430 preview adds to the resident set (peak_added_MB) and
//                           the process's peak while it runs (peak_rss_MB), each in a child process:
//                           a 20 000 × 20 000 PNG, the largest PNG still shown in full (4096 × 4096)
//                           and a 12-megapixel JPEG
//
// KELVORA_BENCH_SMOKE=1 runs every case once on small photos and 5 attachments.
#include "shell/FileNames.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "storage/StoredFiles.h"
#include "ui/App.h"
#include "ui/ImagePreview.h"

#include "BenchSmoke.h"
#include "ProcessStatus.h"
#include "ScriptedDialogs.h"
#include "SeedCustomers.h"
#include "TestEnvironment.h"
#include "TestImages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <malloc.h>

using namespace kelvora;

namespace {

struct Corpus {
    test::TestEnvironment env;
    test::ScriptedDialogs dialogs;
    App* app = nullptr;
    qint64 customer = 0;
    qint64 customer_without_thumbnails = 0;
    QString photo;
    QString photo_without_thumbnail;
    QStringList problems;

    Corpus(QSize photo_size, int attachments) {
        QDir().mkpath(APP_DIR());
        test::write_file(SETTINGS_FILE(), "{\"business_template\": \"general\"}");
        // The default document: four photo slots, every feature.
        test::write_file(QDir(APP_DIR()).filePath(OUTSIDE_CONFIG_FILE_NAME), "{}");
        {
            Settings settings = load_settings();
            Storage storage(settings, dialogs);
            storage.open();
            Database& db = *storage.conn();
            customer = test::insert_customer(db, {{"name", "写真の多い顧客"}});
            customer_without_thumbnails = test::insert_customer(db, {{"name", "縮小版のない写真の顧客"}});
            for (const qint64 id : {customer, customer_without_thumbnails}) {
                const QString photos = storage.customer_profile_dir(id);
                const QString folder = QStringLiteral("顔写真/") + customer_folder_name(id) + u'/';
                for (int slot = 1; slot <= 4; ++slot) {
                    const QString name =
                        slot == 1 ? QStringLiteral("profile.jpg") : QStringLiteral("profile%1.jpg").arg(slot);
                    const QString path = QDir(photos).filePath(name);
                    const bool written = id == customer ? test::write_camera_jpeg(path, photo_size, slot)
                                                        : test::write_photo_jpeg(path, photo_size, slot);
                    if (!written) problems << QStringLiteral("cannot write ") + path;
                    db.execute("UPDATE students SET " + profile_photo_column(slot).toStdString() + "=? WHERE id=?",
                               folder + name, id);
                }
                const QString images = storage.customer_image_dir(id);
                for (int i = 0; i < attachments; ++i) {
                    const QString name = QStringLiteral("scan_%1.png").arg(i);
                    if (!test::write_image(QDir(images).filePath(name), QSize(64, 48), "png"))
                        problems << QStringLiteral("cannot write ") + name;
                    db.execute(
                        "INSERT INTO customer_images(student_id,file_name,relative_path,caption,created_at) "
                        "VALUES(?,?,?,'','2026-08-26T10:30:00')",
                        id, name, QStringLiteral("顧客画像/") + customer_folder_name(id) + u'/' + name);
                }
            }
            photo = QDir(storage.customer_profile_dir(customer)).filePath(QStringLiteral("profile.jpg"));
            photo_without_thumbnail =
                QDir(storage.customer_profile_dir(customer_without_thumbnails)).filePath(QStringLiteral("profile.jpg"));
            db.commit();
            storage.close();
        }
        // A first run: the start-up password question comes before the window.
        dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
        app = App::create(dialogs);
        if (!app) problems << QStringLiteral("the window did not start; ") + dialogs.problems();
    }
    ~Corpus() {
        if (!app) return;
        app->closing = true;  // a benchmark folder is thrown away, not saved
        delete app;
    }
};

std::unique_ptr<Corpus> corpus;

void BM_RefreshDetail(benchmark::State& state, bool warm, bool thumbnails) {
    App& app = *corpus->app;
    app.selected_customer_id = thumbnails ? corpus->customer : corpus->customer_without_thumbnails;
    app.refresh_detail();
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            clear_preview_cache();
            state.ResumeTiming();
        }
        app.refresh_detail();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (app.main_preview_photos[3].isNull()) bench::fail(state, QStringLiteral("the fourth photo slot shows no image"));
    state.counters["attachments"] = double(app.image_tree->topLevelItemCount());
}

void BM_SlotPhoto(benchmark::State& state, bool full, bool thumbnail) {
    const QString& photo = thumbnail ? corpus->photo : corpus->photo_without_thumbnail;
    for (auto _ : state) {
        QImage image;
        if (full) {
            QImageReader reader(photo);
            image = reader.read().scaled(QSize(78, 64), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        } else {
            image = decode_image_into(photo, QSize(78, 64)).image;
        }
        if (image.isNull()) {
            bench::fail(state, QStringLiteral("the photo did not decode"));
            return;
        }
        benchmark::DoNotOptimize(image);
    }
}

struct Peak {
    double added_kib = -1;
    double rss_kib = -1;
    double seconds = 0;
    bool shown = false;
};

constexpr char kPeakOption[] = "--preview-peak";

// The child's side: one preview decoded in a fresh process, whose peak resident set starts again
// from its size just before. A fork would inherit Qt's scaling thread pool without its threads.
int measure_preview_peak(int argc, char** argv) {
    QGuiApplication qt(argc, argv);
    // The decoders are loaded before the peak is reset: they are not the preview's cost.
    QImageReader::supportedImageFormats();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const qint64 start_kib = bench::status_kib("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const bool shown = !decode_image_into(QString::fromLocal8Bit(argv[2]), QSize(520, 430)).image.isNull();
    const auto t1 = std::chrono::steady_clock::now();
    const qint64 peak_kib = bench::status_kib("VmHWM");
    std::printf("%lld %lld %.9f %d\n", static_cast<long long>(peak_kib - start_kib), static_cast<long long>(peak_kib),
                std::chrono::duration<double>(t1 - t0).count(), shown ? 1 : 0);
    return 0;
}

Peak preview_peak(const QString& path) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPeakOption), path});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).simplified().split(u' ');
    if (fields.size() != 4) return {};
    return {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3] == QLatin1String("1")};
}

void BM_PreviewPeak(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        const Peak r = preview_peak(path);
        if (r.added_kib < 0) {
            bench::fail(state, QStringLiteral("the child gave no result"));
            return;
        }
        state.SetIterationTime(r.seconds);
        state.counters["peak_added_MB"] = r.added_kib / 1024.0;
        state.counters["peak_rss_MB"] = r.rss_kib / 1024.0;
        state.counters["shown"] = r.shown ? 1 : 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], kPeakOption) == 0) return measure_preview_peak(argc, argv);
    QApplication qt(argc, argv);
    const bool small = bench::smoke();
    corpus = bench::setup(
        [small] { return std::make_unique<Corpus>(small ? QSize(640, 480) : QSize(4000, 3000), small ? 5 : 50); });
    const QString huge = corpus->env.path(QStringLiteral("huge.png"));
    const QString largest = corpus->env.path(QStringLiteral("largest.png"));
    if (!test::write_file(huge, test::huge_png(20000, 20000)) ||
        !test::write_image(largest, small ? QSize(512, 512) : QSize(4096, 4096), "png"))
        corpus->problems << QStringLiteral("cannot write the PNG files");
    if (!corpus->problems.isEmpty()) bench::abort_setup(corpus->problems.join(QStringLiteral("; ")));
    std::printf("photos: %lld bytes each (%lld without the thumbnail)\n",
                static_cast<long long>(QFileInfo(corpus->photo).size()),
                static_cast<long long>(QFileInfo(corpus->photo_without_thumbnail).size()));
    std::fflush(stdout);

    const auto iterations = bench::iterations(20);
    const int repetitions = bench::repetitions(5);
    const struct {
        const char* name;
        bool warm;
        bool thumbnails;
    } refreshes[] = {{"BM_RefreshDetail/cold", false, true},
                     {"BM_RefreshDetail/cold_without_thumbnails", false, false},
                     {"BM_RefreshDetail/warm", true, true}};
    for (const auto& r : refreshes) {
        benchmark::RegisterBenchmark(r.name, BM_RefreshDetail, r.warm, r.thumbnails)
            ->Iterations(r.warm ? iterations : std::max<benchmark::IterationCount>(1, iterations / 4))
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(!small)
            ->Unit(benchmark::kMillisecond);
    }
    const struct {
        const char* name;
        bool full;
        bool thumbnail;
    } decodes[] = {{"BM_SlotPhoto/preview", false, true},
                   {"BM_SlotPhoto/preview_without_thumbnail", false, false},
                   {"BM_SlotPhoto/full", true, true}};
    for (const auto& p : decodes) {
        benchmark::RegisterBenchmark(p.name, BM_SlotPhoto, p.full, p.thumbnail)
            ->Iterations(bench::iterations(5))
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(!small)
            ->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char*, QString> peaks[] = {{"BM_PreviewPeak/png_20000x20000", huge},
                                                     {"BM_PreviewPeak/png_4096x4096", largest},
                                                     {"BM_PreviewPeak/jpeg_12MP", corpus->photo}};
    for (const auto& [name, path] : peaks) {
        benchmark::RegisterBenchmark(name, BM_PreviewPeak, path)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int status = bench::run(argc, argv);
    corpus.reset();
    return status;
}
