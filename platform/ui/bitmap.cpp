/*
 * Holds pictures as 32-bit QImages, keeps a registry of named painters, and cuts strips of
 * pictures into lists of images with alpha. A bitmap's pixels can be reached through its canvas or
 * directly through its QImage. Loading by name first registers the built-in painters, then empties
 * the bitmap and lets the painter found under the upper-cased name size and fill it. An image list
 * turns a mask, given by the caller or made by CreateMask from a key colour, into fully
 * transparent pixels while a strip is being added, so drawing later needs just the stored image.
 */
#include "platform/ui/bitmap.h"

#include <QImage>
#include <QPainter>
#include <map>

#include "platform/rtl/textcase.h"
#include "platform/ui/qtshape_p.h"

// --- TBitmap -----------------------------------------------------------------

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {
    // The canvas is given the address of the QImage object, so that object must stay in place:
    // SetSize and Assign replace its contents and leave the pointer image_ alone.
    canvas_.BindImage(image_.get());
}

TBitmap::TBitmap(int32_t width, int32_t height) : TBitmap() {
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

int32_t TBitmap::Width() const {
    return image_->width();
}
int32_t TBitmap::Height() const {
    return image_->height();
}

// Negative sizes count as 0, and if either side is 0 the image becomes null, after which Width and
// Height both read 0. Going from 10x10 to 20x5 keeps the top-left 10x5 pixels and leaves the ten
// new columns white.
void TBitmap::SetSize(int32_t width, int32_t height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == Width() && height == Height())
        return;
    QImage next;
    if (width > 0 && height > 0) {
        next = QImage(width, height, QImage::Format_RGB32);
        next.fill(Qt::white);
        if (!image_->isNull()) {
            QPainter p(&next);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, *image_);
        }
    }
    *image_ = std::move(next);
    Changed();
}

// The pixels are copied deeply, so later painting on one bitmap does not show in the other. A null
// source empties the picture but keeps the transparency and monochrome settings.
void TBitmap::Assign(const TBitmap* source) {
    if (!source) {
        SetSize(0, 0);
        return;
    }
    *image_ = source->image_->copy();
    transparent_ = source->transparent_;
    transparentMode_ = source->transparentMode_;
    transparentColor_ = source->transparentColor_;
    monochrome_ = source->monochrome_;
    Changed();
}

void TBitmap::SetTransparent(bool value) {
    if (value == transparent_)
        return;
    transparent_ = value;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == transparentMode_)
        return;
    transparentMode_ = value;
    Changed();
}

TColor TBitmap::TransparentColor() const {
    // A fixed mode whose colour is still clDefault falls through to the bottom-left pixel, just as
    // tmAuto does.
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    if (image_->isNull())
        return clDefault;
    return FromQRgb(image_->pixel(0, image_->height() - 1));
}

void TBitmap::SetTransparentColor(TColor value) {
    transparentColor_ = value;
    // clDefault is the way back to tmAuto; any other colour fixes the mode.
    transparentMode_ = value == clDefault ? tmAuto : tmFixed;
    Changed();
}

void TBitmap::SetMonochrome(bool value) {
    if (value == monochrome_)
        return;
    monochrome_ = value;
    // qGray weighs red, green and blue 11:16:5 over 32, so pure red gives 87 and turns black,
    // while yellow gives 215 and turns white. Switching the flag off does not bring the old
    // colours back.
    if (value && !image_->isNull()) {
        // Every pixel becomes black or white by its brightness.
        for (int y = 0; y < image_->height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image_->scanLine(y));
            for (int x = 0; x < image_->width(); ++x)
                line[x] = qGray(line[x]) >= 128 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    Changed();
}

std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor maskColor, bool inverted) const {
    auto mask = std::make_unique<TBitmap>(Width(), Height());
    // The top byte is masked off here and in the loop, so alpha plays no part in the match.
    const QRgb key = ToQColor(maskColor).rgb() & 0xFFFFFF;
    for (int y = 0; y < Height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image_->constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(mask->image_->scanLine(y));
        for (int x = 0; x < Width(); ++x) {
            const bool isKey = (src[x] & 0xFFFFFF) == key;
            dst[x] = (isKey != inverted) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    // The flag is set directly because the loop has written nothing but black and white, so no
    // conversion pass is needed.
    mask->monochrome_ = true;
    return mask;
}

namespace {
std::map<std::string, std::function<void(TBitmap&)>>& Resources() {
    // Created on the first call, so a registration made during static initialization finds a ready
    // map.
    static std::map<std::string, std::function<void(TBitmap&)>> resources;
    return resources;
}
void EnsureBuiltInResources();
}  // namespace

// Registering a name again replaces its painter. This must not call EnsureBuiltInResources: the
// built-in registration comes through here and would re-enter the static initializer that is still
// running.
void RegisterBitmapResource(const std::string& name, std::function<void(TBitmap&)> painter) {
    Resources()[UpperCase(name)] = std::move(painter);
}

bool BitmapResourceExists(const std::string& name) {
    EnsureBuiltInResources();
    return Resources().count(UpperCase(name)) != 0;
}

void TBitmap::LoadFromResourceName(const std::string& name) {
    EnsureBuiltInResources();
    auto it = Resources().find(UpperCase(name));
    if (it == Resources().end())
        throw EResNotFound("Resource " + name + " not found");
    // Emptying first makes the painter's own SetSize start from white pixels instead of keeping
    // parts of the old picture. An unknown name has thrown by now, with the bitmap untouched.
    SetSize(0, 0);
    it->second(*this);
    Changed();
}

void TBitmap::SaveToFile(const std::string& fileName) const {
    if (!image_->save(ToQString(fileName), "PNG"))
        throw EInvalidGraphic("Cannot save the bitmap to " + fileName);
}

void RegisterBuiltInBitmaps();  // bitmapres.cpp

namespace {
void EnsureBuiltInResources() {
    // The static initializer runs the registration once, on the first lookup.
    static bool done = (RegisterBuiltInBitmaps(), true);
    (void)done;
}
}  // namespace

// --- TImageList --------------------------------------------------------------

TImageList::TImageList(int32_t width, int32_t height) : width_(width), height_(height) {}
TImageList::~TImageList() = default;

// The stored images were cut to the old size, so they are dropped, even when the new size is the
// same.
void TImageList::SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    Clear();
}

void TImageList::Clear() {
    images_.clear();
}

void TImageList::Delete(int32_t index) {
    if (index >= 0 && index < Count())
        images_.erase(images_.begin() + index);
}

int32_t TImageList::Add(TBitmap* image, TBitmap* mask) {
    if (!image || image->Empty())
        return -1;
    const int32_t first = Count();
    // A strip 50 wide with images 16 wide gives 3 pieces and ignores the last 2 columns; a strip
    // narrower than one image still gives one piece.
    const int pieces = std::max(1, image->Width() / std::max(1, width_));
    for (int i = 0; i < pieces; ++i) {
        auto img = std::make_unique<QImage>(width_, height_, QImage::Format_ARGB32);
        img->fill(Qt::transparent);
        QPainter p(img.get());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), *image->Image(), QRect(i * width_, 0, width_, height_));
        p.end();
        if (mask && !mask->Empty()) {
            for (int y = 0; y < height_ && y < mask->Height(); ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(img->scanLine(y));
                // The mask is a strip laid out like the image, so piece i reads it from column i *
                // width_. Pixels beyond the mask's edge stay as drawn.
                for (int x = 0; x < width_ && i * width_ + x < mask->Width(); ++x)
                    if (qGray(mask->Image()->pixel(i * width_ + x, y)) >= 128)
                        line[x] = 0;
            }
        }
        images_.push_back(std::move(img));
    }
    return first;
}

int32_t TImageList::AddMasked(TBitmap* image, TColor maskColor) {
    if (!image || image->Empty())
        return -1;
    if (maskColor == clDefault)
        maskColor = FromQRgb(image->Image()->pixel(0, image->Height() - 1));
    auto mask = image->CreateMask(maskColor);
    return Add(image, mask.get());
}

void TImageList::Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled) {
    if (!canvas || index < 0 || index >= Count())
        return;
    // The copy shares its pixels until scanLine detaches it, so graying leaves the stored image
    // unchanged.
    QImage img = *images_[index];
    if (!enabled) {
        // The disabled form: the image's shape in gray.
        for (int yy = 0; yy < img.height(); ++yy) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
            for (int xx = 0; xx < img.width(); ++xx)
                if (qAlpha(line[xx]) != 0)
                    line[xx] = qRgba(128, 128, 128, 255);
        }
    }
    canvas->DrawNativeImage(x, y, img);
}

void TImageList::GetBitmap(int32_t index, TBitmap* bitmap) {
    if (!bitmap || index < 0 || index >= Count())
        return;
    bitmap->SetSize(width_, height_);
    QPainter p(bitmap->Image());
    // SetSize keeps old pixels, which would show through the transparent parts without this fill.
    p.fillRect(0, 0, width_, height_, Qt::white);
    p.drawImage(0, 0, *images_[index]);
}
