// The thumbnails of carved pictures and the Photo Search page: the
// thumbnail geometry on pixels, the view's placement and its emptying at
// 2000, the command line's thumbnails against ImageMagick's of the original
// pictures of the carving fixture, the page's scan with its thumbnails,
// Stop, and the 2001st thumbnail.

#include "search_page_support.h"

#include "io/block_source.h"
#include "drives/device_discovery.h"
#include "thumbs/thumbnail.h"
#include "thumbs/thumbnail_maker.h"
#include "thumbs/thumbnail_requests.h"
#include "ui/raw_search.h"
#include "ui/thumbs_list_ctrl.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace searchtest;
using namespace stelvoran;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return { bytes.begin(), bytes.end() };
}

// The bounding box of the pixels that are not white (within `slack`).
QRect Drawn(const QImage& image, int slack)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.red() < 255 - slack || c.green() < 255 - slack || c.blue() < 255 - slack)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Mean absolute difference per channel (0-255) of two images of one size,
// the second moved by (dx, dy), over the pixels they share.
double MeanDifference(const QImage& a, const QImage& b, int dx = 0, int dy = 0)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    double count = 0;
    for (int row = std::max(0, -dy); row < std::min(x.height(), x.height() - dy); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row + dy);
        for (int col = std::max(0, -dx); col < std::min(x.width(), x.width() - dx); ++col) {
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p[col * 3 + c]) - int(q[(col + dx) * 3 + c]));
            count += 3;
        }
    }
    return count > 0 ? sum / count : 255;
}

// The smallest difference with the second image moved by at most a pixel:
// an odd margin is cut to whole pixels here (12 of 12.5) and rounded up by
// ImageMagick (13), which on a noisy picture alone makes a large difference.
double AlignedDifference(const QImage& ours, const QImage& reference)
{
    double best = 255;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy)
            best = std::min(best, MeanDifference(ours, reference, dx, dy));
    }
    return best;
}

TEST(Thumbnails, GeometryOnPixels)
{
    struct Case {
        QSize size;
        const char* format;
        QRect drawn;
    };
    // A solid colour in each picture, so the drawn rectangle is plain to see.
    for (const Case& c : { Case { { 400, 200 }, "PNG", { 0, 25, 100, 50 } },
             Case { { 200, 400 }, "PNG", { 25, 0, 50, 100 } }, Case { { 100, 100 }, "PNG", { 0, 0, 100, 100 } },
             Case { { 30, 20 }, "BMP", { 0, 16, 100, 66 } },
             // A large JPEG is decoded at a reduced size.
             Case { { 2400, 1600 }, "JPG", { 0, 16, 100, 66 } },
             // TIFF and WebP come through the image-formats plugins.
             Case { { 300, 900 }, "TIFF", { 33, 0, 33, 100 } }, Case { { 120, 90 }, "WEBP", { 0, 12, 100, 75 } } }) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size.width()) + "x"
            + std::to_string(c.size.height()));
        EXPECT_EQ(thumbs::FitRect(c.size), c.drawn);
        QImage picture(c.size, QImage::Format_RGB888);
        picture.fill(QColor(200, 30, 40));
        std::vector<std::uint8_t> bytes = Encode(picture, c.format, 95);
        thumbs::Thumbnail thumbnail = thumbs::MakeThumbnail(bytes);
        ASSERT_TRUE(thumbnail.decoded);
        ASSERT_EQ(thumbnail.image.size(), QSize(100, 100));
        EXPECT_EQ(thumbnail.image.format(), QImage::Format_RGB888);
        EXPECT_EQ(Drawn(thumbnail.image, 8), c.drawn);
        // Inside: the picture's colour; outside: opaque white.
        const QColor inside = thumbnail.image.pixelColor(c.drawn.center());
        EXPECT_NEAR(inside.red(), 200, 12);
        EXPECT_NEAR(inside.green(), 30, 12);
        EXPECT_NEAR(inside.blue(), 40, 12);
        if (c.drawn.top() > 0) {
            EXPECT_EQ(thumbnail.image.pixelColor(50, 0), QColor(Qt::white));
        }
        if (c.drawn.left() > 0) {
            EXPECT_EQ(thumbnail.image.pixelColor(0, 50), QColor(Qt::white));
        }
    }

    // Bytes that are not a picture, a cut picture, nothing: the placeholder,
    // our 199 x 151 picture reduced to 100 x 100.
    EXPECT_EQ(thumbs::PlaceholderPicture().size(), QSize(199, 151));
    const QImage placeholder = thumbs::PlaceholderThumbnail();
    ASSERT_EQ(placeholder.size(), QSize(100, 100));
    std::vector<std::uint8_t> png = Encode(QImage(64, 64, QImage::Format_RGB888), "PNG");
    const std::string text = "not a picture at all";
    for (const auto& bytes : { std::vector<std::uint8_t>(text.begin(), text.end()),
             std::vector<std::uint8_t>(png.begin(), png.begin() + 20), std::vector<std::uint8_t>() }) {
        thumbs::Thumbnail thumbnail = thumbs::MakeThumbnail(bytes);
        EXPECT_FALSE(thumbnail.decoded);
        EXPECT_EQ(thumbnail.image, placeholder);
    }
    // A header that claims a huge picture the reader cannot reduce.
    QImage wide(8, 8, QImage::Format_RGB888);
    std::vector<std::uint8_t> bmp = Encode(wide, "BMP");
    bmp[18] = 0x00, bmp[19] = 0x00, bmp[20] = 0x01, bmp[21] = 0x00; // width 65,536
    bmp[22] = 0x00, bmp[23] = 0x00, bmp[24] = 0x01, bmp[25] = 0x00; // height 65,536
    EXPECT_FALSE(thumbs::MakeThumbnail(bmp).decoded);
}

// The queue makes every picture in order; a full queue makes the scan wait,
// and Cancel lets a waiting scan go and drops what waits.
TEST(Thumbnails, MakerKeepsOrderAndBoundsItsQueue)
{
    std::vector<std::string> names;
    std::mutex mutex;
    std::atomic<bool> hold { true };
    std::atomic<int> entered { 0 };
    thumbs::ThumbnailMaker maker(
        [&](thumbs::MadeThumbnail&& made) {
            ++entered;
            while (hold.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            names.push_back(made.name);
        },
        2);
    std::vector<std::uint8_t> png = Encode(QImage(40, 30, QImage::Format_RGB888), "PNG");
    // One is made (and held in the sink), two wait; the fourth must wait.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(maker.Submit("p" + std::to_string(i), "", png));
    std::atomic<int> submitted { 0 };
    std::thread scan([&] {
        for (int i = 3; i < 6; ++i)
            submitted += maker.Submit("p" + std::to_string(i), "", png) ? 1 : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(submitted.load(), 0);
    hold = false;
    scan.join();
    maker.WaitIdle();
    EXPECT_EQ(submitted.load(), 3);
    EXPECT_EQ(names, (std::vector<std::string> { "p0", "p1", "p2", "p3", "p4", "p5" }));

    hold = true;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(maker.Submit("q" + std::to_string(i), "", png));
    std::thread waiting([&] { EXPECT_FALSE(maker.Submit("q3", "", png)); });
    ASSERT_TRUE(uitest::WaitUntil([&] { return entered.load() == 7; }));
    maker.Cancel();
    waiting.join();
    hold = false;
    maker.WaitIdle();
    // q0 had reached the sink; q1 and q2 were dropped, q3 refused.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(names.back(), "q0");
}

// Requests are made newest first; a repeated key moves to the front, Forget
// drops what waits, and past the bound the oldest request goes.
TEST(Thumbnails, RequestsAreMadeNewestFirst)
{
    test::TempDir dir;
    const std::string png = dir.Path() + "/p.png";
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB888).save(QString::fromStdString(png), "PNG"));
    std::vector<std::uint64_t> keys;
    std::mutex mutex;
    std::atomic<bool> hold { true };
    std::atomic<int> entered { 0 };
    thumbs::ThumbnailRequests requests(
        [&](std::uint64_t key, thumbs::Thumbnail&& made) {
            ++entered;
            EXPECT_TRUE(made.decoded);
            while (hold.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            keys.push_back(key);
        },
        3);
    // Key 1 is taken at once and held in the sink; the rest wait.
    requests.Request(1, png);
    ASSERT_TRUE(uitest::WaitUntil([&] { return entered.load() == 1; }));
    for (std::uint64_t key : { 2, 3, 4 })
        requests.Request(key, png);
    requests.Request(2, png); // asked again: made next
    requests.Request(5, png); // past the bound of 3: the oldest waiting (3) goes
    EXPECT_EQ(requests.Waiting(), 4u);
    hold = false;
    requests.WaitIdle();
    EXPECT_EQ(keys, (std::vector<std::uint64_t> { 1, 5, 2, 4 }));

    hold = true;
    keys.clear();
    requests.Request(6, png);
    ASSERT_TRUE(uitest::WaitUntil([&] { return entered.load() == 5; }));
    requests.Request(7, png);
    requests.Forget(); // 7 is dropped; 6 had already been passed on
    hold = false;
    requests.WaitIdle();
    EXPECT_EQ(keys, (std::vector<std::uint64_t> { 6 }));
    // A missing file gives the placeholder, not a stuck request.
    std::atomic<bool> placeholder { false };
    thumbs::ThumbnailRequests missing([&](std::uint64_t, thumbs::Thumbnail&& made) { placeholder = !made.decoded; });
    missing.Request(1, dir.Path() + "/none.png");
    missing.WaitIdle();
    EXPECT_TRUE(placeholder.load());
}

TEST(ThumbsListCtrl, PlacesRowsOfFiveAndEmptiesItselfAt2000)
{
    CThumbsListCtrl view;
    view.resize(700, 400);
    view.show();
    QSignalSpy cleared(&view, &CThumbsListCtrl::cleared);
    const QImage thumb = thumbs::PlaceholderThumbnail();
    auto items = [&](int from, int count) {
        QVector<ThumbsListModel::Item> batch;
        for (int i = from; i < from + count; ++i)
            batch.push_back({ QStringLiteral("GNDR%1.JPG").arg(i + 1, 5, 10, QChar('0')), QString(), thumb, false });
        return batch;
    };
    view.AddThumbnails(items(0, 3));
    view.AddThumbnails(items(3, 9));
    ASSERT_EQ(view.Count(), 12);
    EXPECT_EQ(view.ItemPosition(0), QPoint(35, 35));
    EXPECT_EQ(view.ItemPosition(4), QPoint(575, 35));
    EXPECT_EQ(view.ItemPosition(5), QPoint(35, 170));   // the sixth
    EXPECT_EQ(view.ItemPosition(6), QPoint(170, 170));  // the seventh
    EXPECT_EQ(view.ItemPosition(10), QPoint(35, 305));  // the eleventh
    EXPECT_EQ(view.model()->index(6, 0).data().toString(), QStringLiteral("GNDR00007.JPG"));
    EXPECT_EQ(view.model()->index(6, 0).data(Qt::DecorationRole).value<QImage>().size(), QSize(100, 100));

    view.AddThumbnails(items(12, 1988));
    EXPECT_EQ(view.Count(), 2000);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(view.ItemPosition(1999), QPoint(35 + 135 * 4, 35 + 135 * 399));
    // The 2001st empties the view first and becomes its only item, placed
    // as the first.
    view.AddThumbnails(items(2000, 1));
    EXPECT_EQ(cleared.count(), 1);
    ASSERT_EQ(view.Count(), 1);
    EXPECT_EQ(view.model()->index(0, 0).data().toString(), QStringLiteral("GNDR02001.JPG"));
    EXPECT_EQ(view.ItemPosition(0), QPoint(35, 35));
    view.AddThumbnails(items(2001, 5));
    EXPECT_EQ(view.ItemPosition(5), QPoint(35, 170));
}

using PlacedPicture = test::PlacedFile;

std::vector<PlacedPicture> PlacedPictures(const std::string& image)
{
    std::vector<PlacedPicture> pictures;
    for (const PlacedPicture& picture : test::LoadPlacedFiles(image)) {
        if (picture.type == "JPG" || picture.type == "PNG" || picture.type == "GIF" || picture.type == "TIF")
            pictures.push_back(picture);
    }
    return pictures;
}

// ImageMagick's thumbnail of the picture at `offset` of the image.
QImage Reference(const std::string& image, const PlacedPicture& picture, const std::string& work)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(picture.offset));
    std::string bytes(picture.size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string source = work + "/" + std::to_string(picture.offset) + "." + picture.type;
    std::ofstream(source, std::ios::binary) << bytes;
    const std::string target = source + ".ref.png";
    test::CommandResult result = test::RunCommand("convert " + test::ShellQuote(source + "[0]")
        + " -resize 100x100 -background white -gravity center -extent 100x100 PNG24:" + test::ShellQuote(target));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return QImage(QString::fromStdString(target));
}

// Every picture the command line carves from the carving fixture has a
// thumbnail; the thumbnails of the placed pictures match ImageMagick's of
// the originals.
TEST(Thumbnails, CommandLineThumbnailsMatchImageMagickOnTheCarvingFixture)
{
    const std::string image = test::FixtureImage("carving");
    test::TempDir dir;
    const std::string thumbsDir = dir.Path() + "/thumbs";
    test::CommandResult result = test::RunCommand(test::ShellQuote(test::CliPath()) + " -q --json --image "
        + test::ShellQuote(image) + " carve --disk 0 --kind photo --dest " + test::ShellQuote(dir.Path() + "/out")
        + " --thumbnails " + test::ShellQuote(thumbsDir));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    std::map<std::uint64_t, std::string> carvedAt; // byte offset -> thumbnail
    std::size_t files = 0;
    for (const auto& file : document["files"]) {
        ++files;
        const std::string thumb = thumbsDir + "/" + file["name"].get<std::string>() + ".png";
        ASSERT_TRUE(fs::is_regular_file(thumb)) << thumb;
        if (file["pass"] == "General")
            carvedAt[file["firstSector"].get<std::uint64_t>() * 512] = thumb;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(thumbsDir), fs::directory_iterator())),
        files);

    const std::vector<PlacedPicture> pictures = PlacedPictures(image);
    ASSERT_GE(pictures.size(), 12u);
    std::set<std::string> types;
    double worst = 0;
    for (const PlacedPicture& picture : pictures) {
        SCOPED_TRACE(picture.type + " at " + std::to_string(picture.offset));
        auto carved = carvedAt.find(picture.offset);
        ASSERT_NE(carved, carvedAt.end());
        QImage ours(QString::fromStdString(carved->second));
        ASSERT_EQ(ours.size(), QSize(100, 100));
        const QImage reference = Reference(image, picture, dir.Path());
        ASSERT_EQ(reference.size(), QSize(100, 100));
        const double difference = AlignedDifference(ours, reference);
        EXPECT_LT(difference, 4.0);
        worst = std::max(worst, difference);
        types.insert(picture.type);
    }
    EXPECT_EQ(types, (std::set<std::string> { "GIF", "JPG", "PNG", "TIF" }));
    std::printf("worst mean difference from ImageMagick: %.2f of 255\n", worst);
}

// Holds the scan at one block until the test lets it go (for at most a
// minute, so a failing test cannot hang the page's wind-down).
class GatedSource : public CarveBlockSource {
public:
    GatedSource(Session& session, const std::string& path, std::uint64_t gate, std::atomic<bool>& open)
        : m_device(session.reader, path)
        , m_gate(gate)
        , m_open(open)
    {
    }
    bool Open() override { return m_device.Open(); }
    bool IsOpen() const override { return m_device.IsOpen(); }
    bool ReadBlock(std::uint64_t sector, std::span<std::uint8_t> block) override
    {
        if (sector == m_gate) {
            for (int i = 0; i < 6000 && !m_open.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_device.ReadBlock(sector, block);
    }
    void Close() override { m_device.Close(); }
    std::uint64_t DeviceBytes() const override { return m_device.DeviceBytes(); }

private:
    DeviceBlockSource m_device;
    std::uint64_t m_gate;
    std::atomic<bool>& m_open;
};

struct PhotoPageRun {
    Session session;
    std::unique_ptr<CRawSearch> page;
    test::TempDir dest;

    explicit PhotoPageRun(const std::string& image)
    {
        CCarvingPage::SetDefinitionFolder(QStringLiteral(STELVORAN_SOURCE_DIR "/data"));
        AttachOnly(session, { image });
        page = std::make_unique<CRawSearch>(session, nullptr);
        page->show();
    }
    ~PhotoPageRun()
    {
        page.reset();
        CCarvingPage::SetBlockSourceFactory(nullptr);
        CCarvingPage::SetFileOpener(nullptr);
    }
    template <class T>
    T* Child(const char* name) const
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    void Click(const char* name) const { Child<QPushButton>(name)->click(); }

    // Drive step with disk 0 and the range, then the type step.
    void ToTypeStep(std::uint64_t start, std::uint64_t end, bool thorough)
    {
        auto* tree = Child<QTreeView>("driveTree");
        auto* model = qobject_cast<TreeItemModel*>(tree->model());
        model->Refresh();
        tree->setCurrentIndex(model->IndexOf(DiskItem(session, 0)));
        for (auto [name, value] : { std::pair { "startEdit", start }, std::pair { "endEdit", end } }) {
            auto* edit = Child<QLineEdit>(name);
            edit->setText(QString::number(value));
            emit edit->editingFinished();
        }
        Click("nextButton");
        ASSERT_EQ(page->CurrentStep(), CCarvingPage::TypeStep);
        Child<QCheckBox>("thoroughCheck")->setChecked(thorough);
        Child<QLineEdit>("destinationEdit")->setText(QString::fromStdString(dest.Path() + "/out"));
    }
    bool WaitScanEnd() const
    {
        return uitest::WaitUntil([&] { return !page->ScanRunning(); }, 120000);
    }
    bool WaitThumbnails() const
    {
        return uitest::WaitUntil([&] { return page->ThumbnailsWaiting() == 0; }, 120000);
    }
    // "Extension" -> "Count" of the type list.
    std::map<std::string, std::uint64_t> Counts() const
    {
        std::map<std::string, std::uint64_t> counts;
        QAbstractItemModel* model = Child<CHideColumn>("photoResultTypes")->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (auto count = model->index(row, 1).data().toULongLong())
                counts[model->index(row, 0).data().toString().toUpper().toStdString()] = count;
        }
        return counts;
    }
};

// The page carves what the command line carves and shows each picture as
// the thumbnail the command line writes; a double-click opens the file.
TEST(PhotoSearch, ShowsEveryCarvedPictureAsTheCommandLinesThumbnail)
{
    const std::string image = test::FixtureImage("carving");
    PhotoPageRun run(image);
    uitest::MessageBoxAnswerer answers;
    EXPECT_EQ(run.page->windowTitle(), QStringLiteral("Photo Search"));
    run.ToTypeStep(0, 98303, true);
    EXPECT_TRUE(run.Child<CHideColumn>("photoTypeList")->isVisible());
    EXPECT_FALSE(run.Child<QPushButton>("checkAllButton")->isVisible());
    QAbstractItemModel* types = run.Child<CHideColumn>("photoTypeList")->model();
    ASSERT_GE(types->rowCount(), 4);
    EXPECT_EQ(types->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Extension"));
    EXPECT_EQ(types->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Folder Name"));
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_EQ(answers.Count(), 0) << answers.texts.join("|").toStdString();
    // The thumbnails not made while the scan ran follow it.
    ASSERT_TRUE(run.WaitThumbnails());

    test::TempDir cli;
    test::CommandResult result = test::RunCommand(test::ShellQuote(test::CliPath()) + " -q --json --image "
        + test::ShellQuote(image) + " carve --disk 0 --kind photo --start 0 --end 98303 --dest "
        + test::ShellQuote(cli.Path() + "/out") + " --thumbnails " + test::ShellQuote(cli.Path() + "/thumbs"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto document = nlohmann::json::parse(result.out, nullptr, false);
    std::map<std::string, std::uint64_t> cliCounts;
    for (const auto& row : document["types"]) {
        if (row["found"].get<std::uint64_t>() > 0)
            cliCounts[QString::fromStdString(row["type"].get<std::string>()).toUpper().toStdString()]
                = row["found"].get<std::uint64_t>();
    }
    EXPECT_EQ(run.Counts(), cliCounts);

    CThumbsListCtrl* view = run.page->ThumbsView();
    ASSERT_EQ(static_cast<std::size_t>(view->Count()), document["files"].size());
    int decoded = 0;
    for (int row = 0; row < view->Count(); ++row) {
        const ThumbsListModel::Item* item = view->Model()->At(row);
        const std::string name = item->name.toStdString();
        EXPECT_EQ(name, document["files"][static_cast<std::size_t>(row)]["name"].get<std::string>());
        EXPECT_TRUE(fs::is_regular_file(item->path.toStdString())) << name;
        QImage written(QString::fromStdString(cli.Path() + "/thumbs/" + name + ".png"));
        EXPECT_EQ(item->thumbnail.convertToFormat(QImage::Format_RGB888), written.convertToFormat(QImage::Format_RGB888))
            << name;
        decoded += item->decoded ? 1 : 0;
    }
    EXPECT_GE(decoded, static_cast<int>(PlacedPictures(image).size()));

    std::vector<std::string> opened;
    CCarvingPage::SetFileOpener([&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    emit view->doubleClicked(view->model()->index(1, 0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], view->Model()->At(1)->path.toStdString());
    EXPECT_NE(opened[0].find("/Stelvoran/Photo Search/General/"), std::string::npos);

    run.Click("backButton");
    EXPECT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    EXPECT_EQ(view->Count(), 0);
}

// Stop while the scan runs: no thumbnail is added after it, and the page
// runs a new scan to its end.
TEST(PhotoSearch, StopAddsNoFurtherThumbnailsAndThePageStaysUsable)
{
    const std::string image = test::FixtureImage("carving");
    PhotoPageRun run(image);
    uitest::MessageBoxAnswerer answers;
    std::atomic<bool> open { false };
    CCarvingPage::SetBlockSourceFactory([&open](Session& session, const std::string& path) {
        return std::make_unique<GatedSource>(session, path, 40960, open);
    });
    run.ToTypeStep(0, 98303, true);
    run.Click("nextButton");
    CThumbsListCtrl* view = run.page->ThumbsView();
    // The pictures before the held block reach the view.
    ASSERT_TRUE(uitest::WaitUntil([&] { return view->Count() >= 5; }));
    run.Click("stopButton");
    const int shown = view->Count();
    open = true;
    ASSERT_TRUE(run.WaitScanEnd());
    QElapsedTimer settle;
    settle.start();
    uitest::WaitUntil([&] { return settle.elapsed() > 300; }, 2000);
    EXPECT_EQ(view->Count(), shown);
    EXPECT_FALSE(fs::exists(run.dest.Path() + "/out/Stelvoran/Photo Search/Omitted"));

    // Back, and a new scan of a small range runs to its end.
    CCarvingPage::SetBlockSourceFactory(nullptr);
    run.Click("backButton");
    ASSERT_EQ(run.page->CurrentStep(), CCarvingPage::TypeStep);
    EXPECT_EQ(view->Count(), 0);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    EXPECT_GT(view->Count(), 0);
    EXPECT_EQ(answers.Count(), 0) << answers.texts.join("|").toStdString();
}

// 2,100 pictures: the 2001st empties the view, which then holds the last
// 100; the type list counts all of them.
TEST(PhotoSearch, The2001stThumbnailEmptiesTheView)
{
    const std::string image = test::FixtureImage("carving_many");
    PhotoPageRun run(image);
    uitest::MessageBoxAnswerer answers;
    run.ToTypeStep(0, 8191, false);
    run.Click("nextButton");
    ASSERT_TRUE(run.WaitScanEnd());
    ASSERT_TRUE(run.WaitThumbnails());
    EXPECT_EQ(run.Counts()["GIF"], 2100u);
    CThumbsListCtrl* view = run.page->ThumbsView();
    ASSERT_EQ(view->Count(), 100);
    EXPECT_EQ(view->Model()->At(0)->name, QStringLiteral("GNDR02001.GIF"));
    EXPECT_EQ(view->ItemPosition(0), QPoint(35, 35));
    EXPECT_TRUE(view->Model()->At(0)->decoded);
    auto* notice = run.Child<QDialog>("previewClearingNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->findChild<QLabel*>()->text().startsWith(QStringLiteral("Clearing current preview window")));
    EXPECT_TRUE(run.Child<QLabel>("thumbsNote")->isVisible());
}

}
