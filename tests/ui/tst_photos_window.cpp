// Profile photos, image attachments and the work folder in the running window, offscreen: images
// decoded at the size shown (huge, cut-off and broken files included), the photo slots, the
// enlarged viewer, the attachment tab, and opening files and folders with the system.
#include "platform/desktop/SystemOpener.h"
#include "shell/AppError.h"
#include "storage/Database.h"
#include "storage/Storage.h"
#include "ui/DetailPane.h"
#include "ui/FittedImageLabel.h"
#include "ui/HistoryTabs.h"
#include "ui/ImagePreview.h"
#include "ui/PhotoCard.h"
#include "ui/PhotoViewer.h"

#include "AppFixture.h"
#include "SeedCustomers.h"
#include "TestImages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace kelvora;

namespace {

// Remembers what the window asked the system to open; fails with `failure` when set.
struct RecordingOpener : SystemOpener {
    // Paths handed to open_path, in call order; while failure is non-empty, open_path throws
    // AppError with that text and records nothing.
    QStringList opened;
    QString failure;
    void open_path(const QString& path) override {
        if (!failure.isEmpty()) throw AppError(failure);
        opened << path;
    }
};

// Moves the recorder into app.opener, so the app owns it and the returned reference stays valid
// for as long as the app keeps that opener.
RecordingOpener& record_openings(App& app) {
    auto opener = std::make_unique<RecordingOpener>();
    RecordingOpener& recording = *opener;
    app.opener = std::move(opener);
    return recording;
}

// Customer rows hold the id as text under Qt::UserRole in column 0; returns nullptr when no row
// matches.
QTreeWidgetItem* item_of(const QTreeWidget* tree, qint64 id) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(id))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// Returns the first top-level row whose column 0 text matches exactly, or nullptr.
QTreeWidgetItem* item_named(const QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    }
    return nullptr;
}

// Checks selected_customer_id straight after setCurrentItem, so the selection change must be
// handled synchronously.
void select_customer(App& app, qint64 id) {
    app.customer_tree->setCurrentItem(item_of(app.customer_tree, id));
    QCOMPARE(app.selected_customer_id, std::optional<qint64>(id));
}

// Flattens each event to "kind|title|text" so that a whole sequence of dialogs can be compared in
// one QCOMPARE.
QStringList shown(const test::ScriptedDialogs& dialogs) {
    QStringList out;
    for (const test::DialogEvent& e : dialogs.events())
        out << e.kind + u'|' + e.title + u'|' + e.text;
    return out;
}

// What a photo slot or preview shows: "image WxH" or its text.
QString slot_state(const QLabel* label) {
    // The pixmap wins: a label holding both an image and text reports only the image.
    const QPixmap pixmap = label->pixmap();
    if (!pixmap.isNull()) return QStringLiteral("image %1x%2").arg(pixmap.width()).arg(pixmap.height());
    return label->text();
}

QStringList slot_states(const App& app) {
    QStringList out;
    for (const QLabel* slot : app.main_previews)
        out << slot_state(slot);
    return out;
}

// Only visible PhotoViewer windows are counted, so closed viewers drop out of the list.
QList<PhotoViewer*> viewers() {
    QList<PhotoViewer*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<PhotoViewer*>(w); viewer && viewer->isVisible()) out << viewer;
    }
    return out;
}

// Resolves a relative path, as stored in the database, against the storage's remote_dir.
QString in_synced(const App& app, const QString& relative) {
    return QDir(app.storage->remote_dir()).filePath(relative);
}

QImage filled(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Four quadrants of different colours, `level` their brightness.
QImage quadrants(QSize size, int level) {
    QImage image(size, QImage::Format_RGB32);
    // The halves round down and the right and bottom quadrants take the remainder, so odd sizes
    // are covered fully; red top-left, green top-right, blue bottom-left, yellow bottom-right.
    const int w = size.width() / 2, h = size.height() / 2;
    QPainter painter(&image);
    painter.fillRect(0, 0, w, h, QColor(level, 0, 0));
    painter.fillRect(w, 0, size.width() - w, h, QColor(0, level, 0));
    painter.fillRect(0, h, w, size.height() - h, QColor(0, 0, level));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(level, level, 0));
    return image;
}

// Which quadrant colour (r, g, b, y) each quarter of the image shows, reading order.
QString quadrant_layout(const QImage& image) {
    QString out;
    // Samples the middle of each quarter, away from the borders where compression blurs the
    // colours.
    for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        const QColor c = image.pixelColor(int(image.width() * fx), int(image.height() * fy));
        // Yellow is tested first because it has both red and green above 40; a pixel with neither
        // reads as blue.
        out += c.red() > 40 && c.green() > 40 ? u'y' : c.red() > 40 ? u'r' : c.green() > 40 ? u'g' : u'b';
    }
    return out;
}

QByteArray jpeg_bytes(QSize size) {
    return test::jpeg_of(test::photo_like_image(size, 1));
}

// The bytes decoded from a file, as the window decodes its images. The name never decides the
// format: every file is called .jpg.
DecodedImage decoded_file(const QByteArray& bytes, QSize box) {
    // Each call writes into its own fresh TestEnvironment.
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("image.jpg"));
    // A failed write comes back as an error with a null image, so the caller's check fails and
    // shows this message.
    if (!test::write_file(path, bytes)) return {QImage(), QStringLiteral("the test file could not be written")};
    return decode_image_into(path, box);
}

}  // namespace

class TestPhotosWindow : public QObject {
    Q_OBJECT

  private slots:
    void decoding_data();
    void decoding();
    void camera_thumbnails_data();
    void camera_thumbnails();
    void thumbnail_orientation_data();
    void thumbnail_orientation();
    void previews_of_several_files();
    void fitted_label_data();
    void fitted_label();
    void viewer_placement_data();
    void viewer_placement();
    void photo_slots_show_what_there_is();
    void setting_and_deleting_photos();
    void enlarged_photos();
    void attachments();
    void work_folder();
};

void TestPhotosWindow::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("box");
    // A decoded image is compared as "WxH"; a refusal is compared by the start of its error
    // message.
    QTest::addColumn<QString>("result");  // "WxH", or the start of the reason
    test::TestEnvironment env;
    // Writes an image in the given format and reads the bytes back; if the write fails, the bytes
    // are empty.
    const auto made = [&](QSize size, const char* format) {
        const QString path = env.path(QStringLiteral("made.") + QString::fromLatin1(format));
        return test::write_image(path, size, format) ? test::read_file(path) : QByteArray();
    };
    const QByteArray photo = jpeg_bytes(QSize(800, 600));
    // 800x600 into 78x64 is limited by width: 600 × 78 / 800 = 58.5 gives 58. Into 520x430 it
    // scales to 520x390.
    QTest::newRow("photo into a slot") << photo << QSize(78, 64) << "78x58";
    QTest::newRow("photo into the attachment box") << photo << QSize(520, 430) << "520x390";
    // A 40x30 image stays at its own size in the large box; images are never enlarged.
    QTest::newRow("small image not enlarged") << made(QSize(40, 30), "png") << QSize(520, 430) << "40x30";
    // Limited by height: 300 × 430 / 900 = 143.3 gives 143.
    QTest::newRow("tall image") << made(QSize(300, 900), "png") << QSize(520, 430) << "143x430";
    // 100x100 into 78x64 is limited by height and gives 64x64; the webp row below, 200x100, gives
    // 78x39.
    QTest::newRow("bmp") << made(QSize(100, 100), "bmp") << QSize(78, 64) << "64x64";
    QTest::newRow("webp") << made(QSize(200, 100), "webp") << QSize(78, 64) << "78x39";
    QTest::newRow("gif") << test::tiny_gif() << QSize(78, 64) << "1x1";
    // Orientation 6 turns 800x400 into 400x800, which fits 64 high at 32 wide.
    QTest::newRow("turned by its EXIF orientation")
        << test::with_exif_orientation(jpeg_bytes(QSize(800, 400)), 6) << QSize(78, 64) << "32x64";
    // Refused with the dimensions in the message.
    QTest::newRow("20 000 × 20 000 png") << test::huge_png(20000, 20000) << QSize(520, 430)
                                         << "画像が大きすぎて表示できません（20000×20000）。";
    // Half of a JPEG gets the cut-off message; a truncated PNG, text and an empty file get the
    // general "could not load" message.
    QTest::newRow("cut-off jpeg") << photo.left(photo.size() / 2) << QSize(78, 64)
                                  << "画像ファイルが途中で切れています。";
    QTest::newRow("cut-off png") << made(QSize(300, 300), "png").chopped(30) << QSize(78, 64)
                                 << "画像を読み込めませんでした";
    QTest::newRow("not an image") << QByteArray("plain text, not a picture") << QSize(78, 64)
                                  << "画像を読み込めませんでした";
    QTest::newRow("empty file") << QByteArray() << QSize(78, 64) << "画像を読み込めませんでした";
}

void TestPhotosWindow::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, box);
    QFETCH(QString, result);
    QElapsedTimer timer;
    // Times the decode so that a refusal of the huge PNG must come well within five seconds.
    timer.start();
    const DecodedImage decoded = decoded_file(bytes, box);
    if (decoded.image.isNull()) {
        QVERIFY2(decoded.error.startsWith(result), qPrintable(decoded.error));
    } else {
        QCOMPARE(QStringLiteral("%1x%2").arg(decoded.image.width()).arg(decoded.image.height()), result);
        QVERIFY(decoded.error.isEmpty());
    }
    // A refusal is decided from the header, not after a long decode.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestPhotosWindow::camera_thumbnails_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QString>("result");  // "thumbnail WxH", "photo WxH" or the reason
    // The photo is blue, its thumbnail red: the colour tells which one was shown.
    const auto camera = [](QSize photo, QSize thumbnail, QSize recorded) {
        // Builds a JPEG of a blue photo whose EXIF carries a red thumbnail and the recorded pixel
        // size.
        return test::with_exif(test::jpeg_of(filled(photo, Qt::blue)),
                               {.thumbnail = test::jpeg_of(filled(thumbnail, Qt::red)), .pixel_size = recorded});
    };
    const QSize photo(800, 600);
    const QSize slot(78, 64);
    const QByteArray usual = camera(photo, QSize(160, 120), photo);
    // The 160x120 thumbnail covers the 78x58 target, so the thumbnail is used.
    QTest::newRow("camera photo in a slot") << usual << slot << "thumbnail 78x58";
    // 520x390 is larger than the 160x120 thumbnail, so the full photo is decoded instead.
    QTest::newRow("thumbnail smaller than the attachment box") << usual << QSize(520, 430) << "photo 520x390";
    // 80x60 still covers 78x58; 76x57 falls short on both sides, so the next row uses the photo.
    QTest::newRow("thumbnail just large enough") << camera(photo, QSize(80, 60), photo) << slot << "thumbnail 78x58";
    QTest::newRow("thumbnail a little too small") << camera(photo, QSize(76, 57), photo) << slot << "photo 78x58";
    // A missing recorded size, or one recorded with width and height swapped, still lets the
    // thumbnail be used.
    QTest::newRow("no pixel size recorded") << camera(photo, QSize(160, 120), QSize()) << slot << "thumbnail 78x58";
    QTest::newRow("pixel size recorded turned") << camera(photo, QSize(160, 120), QSize(600, 800)) << slot
                                                << "thumbnail 78x58";
    // A recorded 1024x768 matches the real 800x600 neither way round, so the thumbnail is not
    // trusted.
    QTest::newRow("edited photo that kept the camera's EXIF")
        << camera(photo, QSize(160, 120), QSize(1024, 768)) << slot << "photo 78x58";
    // A 4:3 thumbnail of a 16:9 photo has the wrong proportions and is passed over; 900 × 78 /
    // 1600 = 43.9 gives 43.
    QTest::newRow("letterboxed thumbnail of a wide photo")
        << camera(QSize(1600, 900), QSize(160, 120), QSize(1600, 900)) << slot << "photo 78x43";
    // A 160x90 thumbnail has the photo's proportions, so it is used.
    QTest::newRow("thumbnail of a wide photo") << camera(QSize(1600, 900), QSize(160, 90), QSize(1600, 900)) << slot
                                               << "thumbnail 78x43";
    // Thumbnail bytes that do not decode fall back to the photo.
    QTest::newRow("undecodable thumbnail")
        << test::with_exif(test::jpeg_of(filled(photo, Qt::blue)), {.thumbnail = QByteArray("\xff\xd8 broken", 9)})
        << slot << "photo 78x58";
    // With 200 bytes cut off the end, the file is refused even though its thumbnail is intact.
    QTest::newRow("cut-off photo with a good thumbnail")
        << usual.left(usual.size() - 200) << slot << "画像ファイルが途中で切れています。";
}

void TestPhotosWindow::camera_thumbnails() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, box);
    QFETCH(QString, result);
    const DecodedImage decoded = decoded_file(bytes, box);
    if (decoded.image.isNull()) {
        // Errors are compared here in full, not by their start.
        QCOMPARE(decoded.error, result);
        return;
    }
    // The centre colour shows the source: red above 200 for the thumbnail, blue above 200 for the
    // photo; the guard makes sure it is one of the two.
    const QColor centre = decoded.image.pixelColor(decoded.image.width() / 2, decoded.image.height() / 2);
    QVERIFY2(centre.red() > 200 || centre.blue() > 200, qPrintable(centre.name()));
    QCOMPARE(QStringLiteral("%1 %2x%3")
                 .arg(centre.red() > 200 ? "thumbnail" : "photo")
                 .arg(decoded.image.width())
                 .arg(decoded.image.height()),
             result);
}

void TestPhotosWindow::thumbnail_orientation_data() {
    QTest::addColumn<int>("orientation");
    // One row for each of the eight EXIF orientation values.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void TestPhotosWindow::thumbnail_orientation() {
    // The thumbnail is turned as the photo is: both show the quadrants in the same places.
    QFETCH(int, orientation);
    const QSize photo(800, 600);
    // The photo's quadrants have brightness 120 and the thumbnail's 250, so a channel above 200
    // can only come from the thumbnail.
    const QByteArray bytes =
        test::with_exif(test::jpeg_of(quadrants(photo, 120)), {.thumbnail = test::jpeg_of(quadrants(QSize(160, 120), 250)),
                                                               .orientation = quint16(orientation),
                                                               .pixel_size = photo});
    // The 78x64 slot is served by the 160x120 thumbnail; the 520x430 box is larger than it, so the
    // full photo is decoded there.
    const QImage small = decoded_file(bytes, QSize(78, 64)).image;
    const QImage large = decoded_file(bytes, QSize(520, 430)).image;
    QVERIFY(!small.isNull() && !large.isNull());
    // Pixel (10, 10) lies in the top-left quadrant whatever the turn, and only the thumbnail's
    // level 250 can exceed 200.
    QVERIFY2(qMax(small.pixelColor(10, 10).red(), small.pixelColor(10, 10).green()) > 200 ||
                 small.pixelColor(10, 10).blue() > 200,
             "the slot shows the bright thumbnail");
    // Orientations 5 to 8 swap width and height, turning the landscape photo portrait.
    QCOMPARE(small.width() > small.height(), orientation < 5);
    // Both decodes must place the coloured quadrants alike, so the thumbnail is turned exactly as
    // the photo is.
    QCOMPARE(quadrant_layout(small), quadrant_layout(large));
}

void TestPhotosWindow::previews_of_several_files() {
    test::TestEnvironment env;
    const QString wide = env.path(QStringLiteral("wide.jpg"));
    const QString tall = env.path(QStringLiteral("tall.png"));
    const QString broken = env.path(QStringLiteral("broken.jpg"));
    QVERIFY(test::write_file(wide, test::camera_jpeg(test::photo_like_image(QSize(640, 480), 1))));
    QVERIFY(test::write_image(tall, QSize(30, 60), "png"));
    QVERIFY(test::write_file(broken, "not a picture"));
    // Cleared first so that entries left by earlier tests cannot already be cached.
    clear_preview_cache();
    // Includes an empty path, a missing file, a non-image and a duplicate; the result has one
    // pixmap per path, in order, null for each failure.
    const QStringList paths{wide, QString(), tall, env.path(QStringLiteral("gone.jpg")), broken, wide};
    const QList<QPixmap> previews = cached_previews(paths, QSize(78, 64));
    QStringList sizes;
    for (const QPixmap& p : previews)
        sizes << (p.isNull() ? QStringLiteral("-") : QStringLiteral("%1x%2").arg(p.width()).arg(p.height()));
    // 640x480 gives 78x58; the 30x60 PNG stays at its own size.
    QCOMPARE(sizes, QStringList({"78x58", "-", "30x60", "-", "-", "78x58"}));
    // One file named twice is decoded once; asked again, every preview comes from memory.
    QCOMPARE(previews[5].cacheKey(), previews[0].cacheKey());
    // A second call with the same paths and size must hand back the same pixmaps.
    const QList<QPixmap> again = cached_previews(paths, QSize(78, 64));
    QCOMPARE(again[0].cacheKey(), previews[0].cacheKey());
    QCOMPARE(again[2].cacheKey(), previews[2].cacheKey());
    // The single-file lookup uses the same cache.
    QCOMPARE(cached_preview(tall, QSize(78, 64)).cacheKey(), previews[2].cacheKey());
}

void TestPhotosWindow::fitted_label_data() {
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QSize>("shown");
    // For a 520x260 image: a 200x300 label is limited by width, giving 200x100; a 600x50 label is
    // limited by height, giving 100x50; a 1000x1000 label keeps 520x260.
    QTest::newRow("narrow pane") << QSize(200, 300) << QSize(200, 100);
    QTest::newRow("low pane") << QSize(600, 50) << QSize(100, 50);
    QTest::newRow("room enough: not enlarged") << QSize(1000, 1000) << QSize(520, 260);
}

void TestPhotosWindow::fitted_label() {
    QFETCH(QSize, label);
    QFETCH(QSize, shown);
    FittedImageLabel preview;
    // Shown at 700x700 first, then resized to the row's size, so the fit must be redone on every
    // resize.
    preview.resize(QSize(700, 700));
    preview.show();
    QPixmap image(520, 260);
    image.fill(Qt::darkCyan);
    preview.set_image(image);
    preview.resize(label);
    QCOMPARE(preview.pixmap().size(), shown);
    // image() keeps the original size whatever size the pixmap is shown at.
    QCOMPARE(preview.image().size(), QSize(520, 260));
    // Text replaces the image for good: a later resize does not bring it back.
    preview.setText(QStringLiteral("画像を選択してください"));
    preview.resize(QSize(800, 800));
    QVERIFY(preview.pixmap().isNull() && preview.image().isNull());
    QCOMPARE(preview.text(), QStringLiteral("画像を選択してください"));
}

void TestPhotosWindow::viewer_placement_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("placed");
    // For a 1920x1080 screen the image box is 1000x760, and the window is 30 wider and 70 taller
    // than the image, centred: (1920 − 1030) / 2 = 445.
    QTest::newRow("full box") << QSize(1920, 1080) << QSize(1000, 760) << QSize(1000, 760)
                              << QRect(445, 125, 1030, 830);
    // 100x50 plus the frame would be 130x120, which is raised to 360x280 and centred at (780,
    // 400).
    QTest::newRow("small photo") << QSize(1920, 1080) << QSize(100, 50) << QSize(1000, 760)
                                 << QRect(780, 400, 360, 280);
    // On a 1366x768 screen the box is 1000x588; (1366 − 815) / 2 = 275.5 is placed at 275.
    QTest::newRow("laptop") << QSize(1366, 768) << QSize(785, 588) << QSize(1000, 588)
                            << QRect(275, 55, 815, 658);
    // A screen below 640x480 shrinks the box to 520x300; the window is not centred on that screen.
    QTest::newRow("screen smaller than 640x480") << QSize(600, 400) << QSize(520, 300) << QSize(520, 300)
                                                 << QRect(45, 55, 550, 370);
}

void TestPhotosWindow::viewer_placement() {
    QFETCH(QSize, screen);
    QFETCH(QSize, image);
    QFETCH(QSize, box);
    QFETCH(QRect, placed);
    // Both functions are static, so the sizes are checked without opening a window.
    QCOMPARE(PhotoViewer::image_box(screen), box);
    QCOMPARE(PhotoViewer::placement(screen, image), placed);
}

void TestPhotosWindow::photo_slots_show_what_there_is() {
    qint64 id = 0, missing = 0;
    // Two photo slots are configured, though the customer has paths in all four columns.
    test::AppFixture f(R"({"profile_photo_count": 2})", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "写真のある人"}});
        missing = test::insert_customer(db, {{"name", "写真の消えた人"}});
        const QString folder = QStringLiteral("顔写真/") + customer_folder_name(id) + u'/';
        db.execute(
            "UPDATE students SET profile_photo=?, profile_photo2=?, profile_photo3=?, profile_photo4=? WHERE id=?",
            folder + "profile.jpg", folder + "profile2.jpg", folder + "profile3.png", folder + "profile4.png", id);
        // The missing customer's path names a folder in which no file is ever written.
        db.execute("UPDATE students SET profile_photo=? WHERE id=?", "顔写真/customer_000009/profile.jpg", missing);
    });
    QVERIFY(f.app);
    App& app = *f.app;
    // Clears the start-up questions so that problems() at the end sees only this test's dialogs.
    f.dialogs.clear();  // the start-up questions
    QCOMPARE(app.main_previews.size(), 2);
    // No customer is selected yet, so both slots are empty.
    QCOMPARE(slot_states(app), QStringList({"写真なし", "写真なし"}));
    const QString folder = app.storage->customer_profile_dir(id);
    // The files are written after the app has started, into the customer's profile folder.
    QVERIFY(test::write_image(QDir(folder).filePath(QStringLiteral("profile.jpg")), QSize(640, 480), "jpeg"));
    QVERIFY(test::write_file(QDir(folder).filePath(QStringLiteral("profile2.jpg")), "not a picture"));
    QVERIFY(test::write_image(QDir(folder).filePath(QStringLiteral("profile3.png")), QSize(8, 8), "png"));
    QVERIFY(test::write_image(QDir(folder).filePath(QStringLiteral("profile4.png")), QSize(8, 8), "png"));

    select_customer(app, id);
    // The first slot shows 640x480 as 78x58; the second is not an image and shows its file name
    // with a second line instead.
    QCOMPARE(slot_states(app), QStringList({"image 78x58", "profile2.jpg\n表示不可"}));
    // main_preview_photo keeps the first slot's pixmap.
    QCOMPARE(app.main_preview_photo.size(), QSize(78, 58));

    // A slot whose file is gone shows "写真なし", and a click on it opens nothing.
    select_customer(app, missing);
    QCOMPARE(slot_states(app), QStringList({"写真なし", "写真なし"}));
    // A click on an empty slot opens no viewer.
    QTest::mouseClick(app.main_previews[0], Qt::LeftButton);
    QVERIFY(viewers().isEmpty());

    // Deleting the customer removes the files of all four slots, not just the two shown.
    select_customer(app, id);
    // The yes answer is queued before delete_customer asks its question.
    f.dialogs.answer_yes_no(true);
    app.delete_customer();
    // profile3.png and profile4.png are removed too, although they were never shown.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    QCOMPARE(slot_states(app), QStringList({"写真なし", "写真なし"}));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestPhotosWindow::setting_and_deleting_photos() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"id", "12"}, {"name", "佐藤"}});
        test::insert_customer(db, {{"name", "鈴木"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    // With no customer selected, only an info message appears and no file is asked for.
    app.set_profile_photo(1);
    QCOMPARE(shown(f.dialogs), QStringList{"info|確認|顧客を選択してください。"});
    f.dialogs.clear();
    select_customer(app, id);

    // Upper-case extensions; the stored copy is named profile.png in the folder of customer 12.
    const QString png = f.env.path(QStringLiteral("in/Face.PNG"));
    const QString jpeg = f.env.path(QStringLiteral("in/Photo.JPG"));
    QVERIFY(test::write_image(png, QSize(300, 300), "png") && test::write_image(jpeg, QSize(400, 200), "jpeg"));
    // An empty answer cancels: no file is stored and no error is shown, which is why exactly two
    // errors are counted below.
    f.dialogs.answer_open_file(QString());  // cancelled
    app.set_profile_photo(1);
    f.dialogs.answer_open_file(png);
    // Change button 0 belongs to slot 1, and the file dialog's title names that slot.
    QTest::mouseClick(app.detail_pane->photo_card->change_buttons[0], Qt::LeftButton);
    QCOMPARE(f.dialogs.events().last().title, QStringLiteral("写真1を選択"));
    // The 300x300 PNG fits 78x64 as 64x64.
    QCOMPARE(slot_states(app).first(), QStringLiteral("image 64x64"));
    const QString stored_png = in_synced(app, QStringLiteral("顔写真/customer_000012/profile.png"));
    QVERIFY(QFile::exists(stored_png));

    // The slot's own file chosen again, and a copy that fails: the photo stays and is still shown.
    f.dialogs.answer_open_file(stored_png);
    // Choosing the slot's own stored file fails as a copy onto itself; the directory named .jpg
    // below fails as unreadable.
    app.set_profile_photo(1);
    const QString folder = f.env.path(QStringLiteral("in/folder.jpg"));
    QDir().mkpath(folder);
    f.dialogs.answer_open_file(folder);
    app.set_profile_photo(1);
    const auto errors = f.dialogs.events_of("error");
    // Both failed choices leave the stored PNG in place and still shown.
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].title, QStringLiteral("エラー"));
    QVERIFY2(errors[0].text.startsWith(QStringLiteral("写真を保存できませんでした。\n\nコピー元とコピー先が同じファイルです。")),
             qPrintable(errors[0].text));
    QVERIFY2(errors[1].text.startsWith(QStringLiteral("写真を保存できませんでした。\n\nファイルを読み込めませんでした。")),
             qPrintable(errors[1].text));
    QVERIFY(QFile::exists(stored_png));
    QCOMPARE(slot_states(app).first(), QStringLiteral("image 64x64"));

    // A JPEG replaces the PNG.
    f.dialogs.answer_open_file(jpeg);
    // Storing the JPEG removes the old profile.png and updates the column to the .jpg path;
    // 400x200 shows as 78x39.
    app.set_profile_photo(1);
    QVERIFY(!QFile::exists(stored_png));
    QCOMPARE(f.db().query_text("SELECT profile_photo FROM students WHERE id=?", id),
             QStringLiteral("顔写真/customer_000012/profile.jpg"));
    QCOMPARE(slot_states(app).first(), QStringLiteral("image 78x39"));

    f.dialogs.clear();
    // Slot 2 is empty, so no question is asked, which is why only two questions are listed below.
    app.delete_profile_photo(2);  // empty: not even a question
    // Answering no keeps the file.
    f.dialogs.answer_yes_no(false);
    app.delete_profile_photo(1);
    QVERIFY(QFile::exists(in_synced(app, QStringLiteral("顔写真/customer_000012/profile.jpg"))));
    f.dialogs.answer_yes_no(true);
    QTest::mouseClick(app.detail_pane->photo_card->delete_buttons[0], Qt::LeftButton);
    // The declined question and the confirmed one through the delete button have the same text.
    QCOMPARE(shown(f.dialogs), QStringList({"yes_no|削除確認|この顧客の写真1を削除しますか？",
                                            "yes_no|削除確認|この顧客の写真1を削除しますか？"}));
    QVERIFY(!QFile::exists(in_synced(app, QStringLiteral("顔写真/customer_000012/profile.jpg"))));
    // The column becomes NULL, not an empty string.
    QCOMPARE(f.db().query_integer("SELECT profile_photo IS NULL FROM students WHERE id=?", id), 1);
    QCOMPARE(slot_states(app).first(), QStringLiteral("写真なし"));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestPhotosWindow::enlarged_photos() {
    qint64 id = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "佐藤"}});
        const QString folder = QStringLiteral("顔写真/") + customer_folder_name(id) + u'/';
        db.execute("UPDATE students SET profile_photo=?, profile_photo2=?, profile_photo3=? WHERE id=?",
                   folder + "profile.jpg", folder + "profile2.jpg", folder + "profile3.png", id);
    });
    QVERIFY(f.app);
    App& app = *f.app;
    f.dialogs.clear();  // the start-up questions
    const QString folder = app.storage->customer_profile_dir(id);
    // A 3000x2000 photo shows as 78x52. profile2.jpg is cut off after 2000 bytes, profile3.png is
    // far too large, and slot 4 has no path.
    QVERIFY(test::write_image(QDir(folder).filePath(QStringLiteral("profile.jpg")), QSize(3000, 2000), "jpeg"));
    QVERIFY(test::write_file(QDir(folder).filePath(QStringLiteral("profile2.jpg")),
                             jpeg_bytes(QSize(400, 300)).left(2000)));
    QVERIFY(test::write_file(QDir(folder).filePath(QStringLiteral("profile3.png")), test::huge_png(20000, 20000)));
    select_customer(app, id);
    QCOMPARE(slot_states(app), QStringList({"image 78x52", "profile2.jpg\n表示不可", "profile3.png\n表示不可", "写真なし"}));

    // A click on slot 1 and a direct call each open a viewer, so two viewers of the same photo are
    // open at once.
    QTest::mouseClick(app.main_previews[0], Qt::LeftButton);
    app.show_profile_photo_large(1);
    const QList<PhotoViewer*> open = viewers();
    QCOMPARE(open.size(), 2);
    PhotoViewer* viewer = open.first();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("写真1 - MURELO 顧客管理"));
    // A separate, non-modal window whose parent is the main window.
    QCOMPARE(viewer->parentWidget(), static_cast<QWidget*>(&app));
    QVERIFY(viewer->isWindow() && !viewer->isModal());
    const QSize screen = app.screen()->geometry().size();
    const QSize shown_size = viewer->image_label->image().size();
    // The image is the photo scaled into the screen's image box, and the window sits where
    // placement puts it, moved from screen to desktop coordinates.
    QCOMPARE(shown_size, QSize(3000, 2000).scaled(PhotoViewer::image_box(screen), Qt::KeepAspectRatio));
    QCOMPARE(viewer->geometry(),
             PhotoViewer::placement(screen, shown_size).translated(app.screen()->geometry().topLeft()));
    // The main window stays usable; Escape closes one viewer.
    QVERIFY(!QApplication::activeModalWidget());
    // The QPointer turns null only when the viewer is deleted, so Escape must destroy the viewer,
    // not just hide it.
    QPointer<PhotoViewer> closing = viewer;
    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!closing);
    QCOMPARE(viewers().size(), 1);
    // The close button closes the remaining viewer.
    QTest::mouseClick(viewers().first()->close_button, Qt::LeftButton);
    QTRY_VERIFY(viewers().isEmpty());

    // Slots 2 and 3 fail with their decode errors; the empty slot 4 shows nothing, so exactly two
    // errors are listed.
    app.show_profile_photo_large(2);
    app.show_profile_photo_large(3);
    app.show_profile_photo_large(4);
    QCOMPARE(shown(f.dialogs), QStringList({"error|エラー|写真を開けませんでした。\n\n画像ファイルが途中で切れています。",
                                            "error|エラー|写真を開けませんでした。\n\n"
                                            "画像が大きすぎて表示できません（20000×20000）。"}));
    QVERIFY(viewers().isEmpty());
}

void TestPhotosWindow::attachments() {
    qint64 id = 0, escaping = 0;
    test::AppFixture f("{}", [&](Database& db) {
        id = test::insert_customer(db, {{"name", "佐藤"}});
        // The row's relative path climbs out of the customer image folder with "..".
        escaping = test::insert_image(db, id, "outside.jpg", "");
        db.execute("UPDATE customer_images SET relative_path='顧客画像/../../outside.jpg' WHERE id=?", escaping);
    });
    QVERIFY(f.app);
    App& app = *f.app;
    // The opener is replaced before anything can be opened.
    RecordingOpener& opener = record_openings(app);
    f.dialogs.clear();  // the start-up questions
    // With no customer selected, adding only shows an info message.
    app.add_image();
    QCOMPARE(shown(f.dialogs), QStringList{"info|確認|顧客を選択してください。"});
    f.dialogs.clear();
    select_customer(app, id);
    QCOMPARE(app.image_preview->text(), QStringLiteral("画像を選択してください"));

    const QString a = f.env.path(QStringLiteral("in/a.jpg"));
    const QString broken = f.env.path(QStringLiteral("in/broken.png"));
    const QString folder = f.env.path(QStringLiteral("in/folder.png"));
    const QString later = f.env.path(QStringLiteral("in/later.jpg"));
    QVERIFY(test::write_image(a, QSize(1040, 520), "jpeg") && test::write_file(broken, "xx") &&
            test::write_image(later, QSize(10, 10), "jpeg"));
    QDir().mkpath(folder);
    // a.jpg is chosen twice, so the second copy is stored as a_2.jpg. broken.png is added although
    // it is no image. The folder fails, and later.jpg after it is not added but named in the
    // error.
    f.dialogs.answer_open_files({a, a, broken, folder, later});
    QTest::mouseClick(app.detail_pane->tabs->image_add_button, Qt::LeftButton);
    // Adding switches the notebook to the image tab.
    QCOMPARE(app.notebook->currentWidget(), app.image_tab);
    const auto events = f.dialogs.events();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[0].title, QStringLiteral("顧客画像を選択"));
    QCOMPARE(events[1].kind + u'|' + events[1].title + u'|' + events[1].text,
             QStringLiteral("info|追加完了|画像を3件追加しました。\nOneDriveの顧客画像フォルダーにも保存されます。"));
    QCOMPARE(events[2].kind + u'|' + events[2].title, QStringLiteral("error|エラー"));
    QVERIFY2(events[2].text.startsWith(QStringLiteral("『folder.png』を追加できませんでした。\n\nファイルを読み込めませんでした。")),
             qPrintable(events[2].text));
    QVERIFY2(events[2].text.endsWith(QStringLiteral("\n\n次の画像も追加していません。\nlater.jpg")), qPrintable(events[2].text));
    QStringList names;
    for (int i = 0; i < app.image_tree->topLevelItemCount(); ++i)
        names << app.image_tree->topLevelItem(i)->text(0);
    // The list shows the newest additions first, then the row inserted by the fixture.
    QCOMPARE(names, QStringList({"broken.png", "a_2.jpg", "a.jpg", "outside.jpg"}));

    // The preview follows the selection.
    app.image_tree->setCurrentItem(item_named(app.image_tree, QStringLiteral("a.jpg")));
    // 1040x520 fits the preview as 520x260, and the detail pane's preview shows the same size.
    QCOMPARE(app.image_preview_photo.size(), QSize(520, 260));
    QCOMPARE(app.detail_pane->tabs->image_preview->image().size(), QSize(520, 260));
    app.image_tree->setCurrentItem(item_named(app.image_tree, QStringLiteral("broken.png")));
    // Entries that cannot be shown display their name and a double-click hint instead of an image.
    QCOMPARE(slot_state(app.image_preview), QStringLiteral("broken.png\n\nダブルクリックで開けます。"));
    app.image_tree->setCurrentItem(item_named(app.image_tree, QStringLiteral("outside.jpg")));
    QCOMPARE(slot_state(app.image_preview), QStringLiteral("outside.jpg\n\nダブルクリックで開けます。"));
    // Clearing the selection brings back the prompt text.
    app.image_tree->clearSelection();
    QCOMPARE(slot_state(app.image_preview), QStringLiteral("画像を選択してください"));

    // Opening: nothing selected, the system's viewer, its failure, a path that leaves the folder.
    f.dialogs.clear();
    // Nothing is selected, so only an info message appears.
    app.open_selected_image();
    QTreeWidgetItem* first = item_named(app.image_tree, QStringLiteral("a.jpg"));
    app.image_tree->setCurrentItem(first);
    // A double-click hands the stored file's path under remote_dir to the opener.
    emit app.image_tree->itemDoubleClicked(first, 0);
    QCOMPARE(opener.opened, QStringList{in_synced(app, QStringLiteral("顧客画像/") + customer_folder_name(id) + "/a.jpg")});
    // The opener's failure text is shown inside the error message.
    opener.failure = QStringLiteral("関連付けがありません。");
    app.open_selected_image();
    opener.failure.clear();
    // A real file now exists where the escaping path leads, yet it is still not opened: the opened
    // list keeps one entry and a missing-file error is shown.
    test::write_file(f.env.path(QStringLiteral("OneDrive/outside.jpg")), "outside");
    app.image_tree->setCurrentItem(item_named(app.image_tree, QStringLiteral("outside.jpg")));
    app.open_selected_image();
    QCOMPARE(opener.opened.size(), 1);
    QCOMPARE(shown(f.dialogs).mid(0, 2), QStringList({"info|確認|画像を選択してください。",
                                                      "error|エラー|画像を開けませんでした。\n\n関連付けがありません。"}));
    QVERIFY(shown(f.dialogs)[2].startsWith(QStringLiteral("error|ファイルがありません|画像ファイルが見つかりません。\n\n")));

    // Deleting: the escaping row goes, the file outside stays; a file already gone goes quietly.
    f.dialogs.clear();
    // outside.jpg is still selected: its row is deleted while the file outside stays.
    f.dialogs.answer_yes_no(true);
    app.delete_selected_image();
    QVERIFY(QFile::exists(f.env.path(QStringLiteral("OneDrive/outside.jpg"))));
    const QString a2 = in_synced(app, QStringLiteral("顧客画像/") + customer_folder_name(id) + "/a_2.jpg");
    // The file is removed first, so deleting its row must not produce an error; problems() is
    // checked at the end.
    QVERIFY(QFile::remove(a2));
    app.image_tree->setCurrentItem(item_named(app.image_tree, QStringLiteral("a_2.jpg")));
    f.dialogs.answer_yes_no(true);
    app.delete_selected_image();
    QCOMPARE(shown(f.dialogs), QStringList({"yes_no|削除確認|『outside.jpg』を顧客画像から削除しますか？\n画像ファイル自体も削除されます。",
                                            "yes_no|削除確認|『a_2.jpg』を顧客画像から削除しますか？\n画像ファイル自体も削除されます。"}));
    // Remaining rows in id order, joined with commas.
    QCOMPARE(f.db().query_text("SELECT group_concat(file_name, ',') FROM (SELECT file_name FROM customer_images ORDER BY id)"),
             QStringLiteral("a.jpg,broken.png"));
    QCOMPARE(app.image_preview->text(), QStringLiteral("画像を選択してください"));
    QCOMPARE(f.dialogs.problems(), QString());
}

void TestPhotosWindow::work_folder() {
    qint64 unset = 0, portable = 0, gone = 0, file = 0;
    // The work folder field gets a label, which the button's text is built on.
    test::AppFixture f(R"({"fields": {"work_folder": {"label": "作業フォルダ"}}})", [&](Database& db) {
        unset = test::insert_customer(db, {{"name", "未設定"}});
        // Paths starting with {ONEDRIVE} are resolved against the onedrive_root setting; run.sh is
        // a file, not a folder, and is reported as a missing folder.
        portable = test::insert_customer(db, {{"name", "共有"}, {"work_folder", "{ONEDRIVE}/案件/佐藤"}});
        gone = test::insert_customer(db, {{"name", "消えた"}, {"work_folder", "/nowhere/at/all"}});
        file = test::insert_customer(db, {{"name", "ファイル"}, {"work_folder", "{ONEDRIVE}/run.sh"}});
    });
    QVERIFY(f.app);
    App& app = *f.app;
    RecordingOpener& opener = record_openings(app);
    f.dialogs.clear();  // the start-up questions
    QCOMPARE(app.detail_pane->work_folder_button->text(), QStringLiteral("作業フォルダを開く"));
    // No customer is selected yet, so only an info message appears.
    app.open_work_folder();
    // This PC's OneDrive root, wherever another PC has its own.
    const QString root = f.env.path(QStringLiteral("elsewhere/OneDrive"));
    // Set after the app has started, so the root must be read when a folder is opened.
    app.settings.set("onedrive_root", root);
    QDir().mkpath(root + QStringLiteral("/案件/佐藤"));
    QVERIFY(test::write_file(root + QStringLiteral("/run.sh"), "#!/bin/sh\n"));
    // One click per customer: the unset one gets an info message, the portable one is opened, and
    // the other two get not-found errors.
    for (qint64 id : {unset, portable, gone, file}) {
        select_customer(app, id);
        QTest::mouseClick(app.detail_pane->work_folder_button, Qt::LeftButton);
    }
    select_customer(app, portable);
    // Opening again with a failing opener records nothing more and shows the failure text.
    opener.failure = QStringLiteral("起動できません。");
    app.open_work_folder();
    QCOMPARE(opener.opened, QStringList{root + QStringLiteral("/案件/佐藤")});
    // The whole sequence of dialogs, in the order they appeared.
    QCOMPARE(shown(f.dialogs),
             QStringList({"info|確認|顧客を選択してください。",
                          "info|未設定|この顧客には作業フォルダが設定されていません。\n『基本情報を編集』から設定できます。",
                          // The path as this system writes it ("\\" on Windows).
                          "error|フォルダーが見つかりません|フォルダーが見つかりません。\n\n" +
                              QDir::toNativeSeparators("/nowhere/at/all") +
                              "\n\nOneDriveの同期状態や設定を確認してください。",
                          "error|フォルダーが見つかりません|フォルダーが見つかりません。\n\n" +
                              QDir::toNativeSeparators(root + "/run.sh") +
                              "\n\nOneDriveの同期状態や設定を確認してください。",
                          "error|エラー|フォルダーを開けませんでした。\n\n起動できません。"}));
}

QTEST_MAIN(TestPhotosWindow)
#include "tst_photos_window.moc"
