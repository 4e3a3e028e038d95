// Renders one SVG source of the pages' images into a PNG of a fixed pixel size.
//
//   dotm-imagegen SOURCE.svg OUTPUT.png WIDTH HEIGHT [hot] [x2]
//
// "hot" gives the highlighted variant of a button glyph: every colour lifted towards white and a
// soft light halo behind the glyph, so that normal and hot images always come from one drawing.
// "x2" says that WIDTH and HEIGHT are twice the size the pages show (the @2x image of a scaled
// screen): the halo grows with it.
// The output depends only on the source, the size and the installed fonts (DejaVu Sans).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kGain = 1.18;           // brightness gain of the hot glyph
constexpr double kLift = 0.10;           // then this share of the way towards white
constexpr int kHaloRadius = 2;           // box-blur radius of the halo, in pixels
constexpr QRgb kHaloColour = 0xFF6CB8FF; // the accent blue, lit
constexpr double kHaloStrength = 0.6;

// Alpha of the image blurred with a box of (2r+1)^2 pixels; pixels outside count as transparent.
std::vector<double> BlurredAlpha(const QImage &image, int radius) {
    const int w = image.width();
    const int h = image.height();
    std::vector<double> horizontal(static_cast<size_t>(w) * h);
    std::vector<double> result(static_cast<size_t>(w) * h);
    const double span = 2.0 * radius + 1.0;
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k)
                sum += qAlpha(line[k]);
            horizontal[static_cast<size_t>(y) * w + x] = sum / span;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k)
                sum += horizontal[static_cast<size_t>(k) * w + x];
            result[static_cast<size_t>(y) * w + x] = sum / span / 255.0;
        }
    }
    return result;
}

double Lift(int channel) {
    const double lit = std::min(255.0, channel * kGain);
    return lit + (255.0 - lit) * kLift;
}

// The glyph, brightened, drawn over a halo made from its own blurred outline.
QImage HotVariant(const QImage &normal, int scale) {
    const std::vector<double> halo = BlurredAlpha(normal, kHaloRadius * scale);
    QImage out(normal.size(), QImage::Format_ARGB32);
    for (int y = 0; y < normal.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(normal.constScanLine(y));
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < normal.width(); ++x) {
            const double glyphA = qAlpha(src[x]) / 255.0;
            const double haloA =
                std::min(1.0, halo[static_cast<size_t>(y) * normal.width() + x] * 1.6) * kHaloStrength;
            // "over" composition of the lifted glyph on the halo, in straight alpha
            const double a = glyphA + haloA * (1.0 - glyphA);
            if (a <= 0.0) {
                dst[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            auto mix = [&](int glyph, int light) {
                const double v = (Lift(glyph) * glyphA + light * haloA * (1.0 - glyphA)) / a;
                return std::clamp(static_cast<int>(v + 0.5), 0, 255);
            };
            dst[x] = qRgba(mix(qRed(src[x]), qRed(kHaloColour)), mix(qGreen(src[x]), qGreen(kHaloColour)),
                           mix(qBlue(src[x]), qBlue(kHaloColour)), static_cast<int>(a * 255.0 + 0.5));
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr, "usage: %s SOURCE.svg OUTPUT.png WIDTH HEIGHT [hot] [x2]\n", argv[0]);
        return 2;
    }
    // Fonts need a GUI application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "default.warning=false"); // no runtime-directory notices in build logs
    QGuiApplication app(argc, argv);

    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    bool hot = false;
    int scale = 1;
    for (int i = 5; i < argc; ++i) {
        if (qstrcmp(argv[i], "hot") == 0) {
            hot = true;
        } else if (qstrcmp(argv[i], "x2") == 0) {
            scale = 2;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "bad size %s x %s\n", argv[3], argv[4]);
        return 2;
    }

    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (hot)
        image = HotVariant(image, scale);
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
