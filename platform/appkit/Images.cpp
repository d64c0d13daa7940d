#include "appkit/Images.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "foundation/BundleResources.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace morvex::appkit {

namespace {
// Names in sets looked up by string_view without a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// What the run keeps of one bundle's images: the names its image folders hold, and the missing
// names it has told.
struct BundleImages {
    NameSet names;
    NameSet told;
    bool toldMore = false;
};
// Enough to name every slip of a screen; a list of made-up codes says it after these.
constexpr std::size_t kMaxToldNames = 128;
// The main bundle and a few of tests; a process that goes through more starts over.
constexpr std::size_t kMaxBundles = 16;

std::mutex g_bundlesMutex;
std::map<std::filesystem::path, BundleImages> g_bundles;  // under g_bundlesMutex

void addImageNames(const std::filesystem::path& folder, NameSet& names) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".svg") names.insert(it->path().stem().string());
}

// Under g_bundlesMutex. The folders foundation's imageNamed looks in: Resources/Images and the
// localisations' Images, so a name none of them holds is surely missing (one they hold is still
// looked up as a file).
BundleImages& imagesOf(const Bundle& bundle) {
    const auto resources = bundle.resourcePath();
    if (auto found = g_bundles.find(resources); found != g_bundles.end()) return found->second;
    if (g_bundles.size() >= kMaxBundles) g_bundles.clear();
    BundleImages images;
    addImageNames(resources / "Images", images.names);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(resources, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".lproj") addImageNames(it->path() / "Images", images.names);
    return g_bundles.emplace(resources, std::move(images)).first->second;
}

void reportMissing(std::string_view name, const Bundle& bundle) {
    std::lock_guard lock(g_bundlesMutex);
    BundleImages& images = imagesOf(bundle);
    if (images.told.contains(name)) return;
    if (images.told.size() >= kMaxToldNames) {
        if (!std::exchange(images.toldMore, true))
            log::nslog("Images: more than " + std::to_string(kMaxToldNames) + " names have no image in " +
                       bundle.resourcePath().string() + "; no more are named");
        return;
    }
    images.told.emplace(name);
    log::nslog("Images: no image named \"" + std::string(name) + "\" in " + bundle.resourcePath().string());
}

// The build draws the images of the first window at the sizes it shows them into
// Resources/Rasters/<name>@<width>x<height>.argb, with the same engine and call as below: the
// drawing's width and height (32-bit each), then its premultiplied ARGB pixels, in the machine's
// byte order. Reading one spares the start the SVG engine and the image format plugins. They hold
// one device pixel per pixel, so a screen that scales draws the SVG instead.
//
// A large drawing's pixels are not copied: the image is drawn from the file's pages in the page
// cache, mapped read-only, and the mapping goes with the last copy of the image. Copying them would
// make the start allocate and fill fresh memory for the largest picture it shows (the map: 690 KB).
// A small one (a flag) is read into memory of its own: letting a mapping go makes every core that
// runs one of the process's threads drop its address translations, which costs far more than
// reading a few kilobytes, and a list shows a new flag on every row it draws for the first time.
constexpr std::size_t kMappedFrom = 64 * 1024;
// Far more than the screens draw (their images at their sizes); a cache this full is emptied.
constexpr qsizetype kMaxDrawnImages = 1024;

void releaseMapping(void* mapping) { delete static_cast<std::shared_ptr<const paths::MappedFile>*>(mapping); }

QPixmap rasterNamed(std::string_view name, QSize size, const Bundle& bundle) {
    if (!qGuiApp || !size.isValid() || size.isEmpty() || qGuiApp->devicePixelRatio() != 1.0) return {};
    const auto file = bundle.resourcePath() / "Rasters" /
                      (std::string(name) + "@" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".argb");
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(file, ec);
    if (ec) return {};
    std::shared_ptr<const paths::MappedFile> mapped;
    std::optional<std::string> read;
    if (length < kMappedFrom) read = paths::readFile(file);
    else mapped = paths::MappedFile::open(file);
    const std::string_view bytes = read ? std::string_view(*read) : mapped ? mapped->bytes() : std::string_view();
    std::uint32_t header[2] = {0, 0};
    if (bytes.size() < sizeof header) return {};
    std::memcpy(header, bytes.data(), sizeof header);
    // A drawing larger than the size asked for, or of another length, is not one of ours. 32-bit
    // rows are never padded: the pixels are one block right after the header.
    if (header[0] == 0 || header[1] == 0 || header[0] > std::uint32_t(size.width()) || header[1] > std::uint32_t(size.height()) ||
        bytes.size() != sizeof header + std::size_t(header[0]) * header[1] * 4)
        return {};
    if (read) {
        QImage image(static_cast<int>(header[0]), static_cast<int>(header[1]), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return {};
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), bytes.data() + sizeof header + std::size_t(y) * header[0] * 4, std::size_t(header[0]) * 4);
        return QPixmap::fromImage(std::move(image));
    }
    auto* holder = new std::shared_ptr<const paths::MappedFile>(std::move(mapped));
    const QImage image(reinterpret_cast<const uchar*>(bytes.data()) + sizeof header, static_cast<int>(header[0]),
                       static_cast<int>(header[1]), static_cast<qsizetype>(header[0]) * 4, QImage::Format_ARGB32_Premultiplied,
                       releaseMapping, holder);
    if (image.isNull()) {
        releaseMapping(holder);
        return {};
    }
    return QPixmap::fromImage(image);
}
}  // namespace

bool hasImage(std::string_view name, const Bundle& bundle) {
    if (name.empty()) return false;
    std::lock_guard lock(g_bundlesMutex);
    return imagesOf(bundle).names.contains(name);
}

QPixmap missingImage(QSize size) {
    if (!size.isValid() || size.isEmpty()) size = QSize(16, 16);
    // Drawn once per size: a list shows it in every row whose code has no flag.
    static QHash<quint64, QPixmap> drawn;
    const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
    if (auto found = drawn.constFind(key); found != drawn.cend()) return *found;
    QPixmap pixmap(size);
    pixmap.fill(QColor(0xf2, 0xf2, 0xf2));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xd0, 0x30, 0x30));
    pen.setWidthF(std::max(1.0, size.width() / 24.0));
    p.setPen(pen);
    const QRectF r = QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRect(r);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.end();
    if (drawn.size() >= kMaxDrawnImages) drawn.clear();
    return drawn.insert(key, pixmap).value();
}

QIcon imageNamed(std::string_view name, const Bundle& bundle) {
    if (auto path = hasImage(name, bundle) ? morvex::imageNamed(name, bundle) : std::nullopt) {
        // One icon per file, shared: Qt's pixmap cache keys an icon's drawings by the icon, so a
        // new icon for each state change would add its drawings again until the cache is full.
        const QString file = QString::fromStdString(path->string());
        static QHash<QString, QIcon> icons;
        if (auto found = icons.constFind(file); found != icons.cend()) return *found;
        QIcon icon(file);
        if (!icon.isNull()) {
            if (icons.size() >= kMaxDrawnImages) icons.clear();
            icons.insert(file, icon);
            return icon;
        }
    }
    reportMissing(name, bundle);
    return QIcon(missingImage(QSize(64, 64)));
}

QPixmap imageNamed(std::string_view name, QSize size, const Bundle& bundle) {
    if (hasImage(name, bundle)) {
        // A drawing the build made needs neither the SVG engine nor a look-up of the SVG on disk.
        if (QPixmap drawn = rasterNamed(name, size, bundle); !drawn.isNull()) return drawn;
        if (auto path = morvex::imageNamed(name, bundle)) {
            // Drawn once per file, size and pixel ratio, and shared after: screens ask again on
            // every state change, and drawing the SVG each time costs the time and, through new
            // icons, one more copy in Qt's pixmap cache each time.
            const QString file = QString::fromStdString(path->string());
            const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
            const QString key = QStringLiteral("%1@%2x%3@%4").arg(file).arg(size.width()).arg(size.height()).arg(ratio);
            static QHash<QString, QPixmap> drawnOnce;
            if (auto found = drawnOnce.constFind(key); found != drawnOnce.cend()) return *found;
            QPixmap pixmap = appkit::imageNamed(name, bundle).pixmap(size);
            if (!pixmap.isNull()) {
                // Bounded by the bundle's images and the sizes the screens use; kept in check anyway.
                if (drawnOnce.size() >= kMaxDrawnImages) drawnOnce.clear();
                drawnOnce.insert(key, pixmap);
                return pixmap;
            }
        }
    }
    reportMissing(name, bundle);
    return missingImage(size);
}

}  // namespace morvex::appkit
