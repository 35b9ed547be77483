#pragma once
// Bitmaps, image lists and the named bitmap resources of the program.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/ui/graphics.h"

class QImage;

enum TTransparentMode { tmAuto, tmFixed };

// A device-independent picture with its own canvas. With Transparent set,
// drawing it leaves the pixels of its transparent colour unpainted: the
// colour of its bottom-left pixel (tmAuto) or TransparentColor (tmFixed).
class TBitmap : public TGraphicsObject {
public:
    TBitmap();
    TBitmap(int32_t width, int32_t height);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void Assign(const TBitmap* source);
    int32_t Width() const;
    int32_t Height() const;
    void SetWidth(int32_t value) { SetSize(value, Height()); }
    void SetHeight(int32_t value) { SetSize(Width(), value); }
    // Resizing keeps the overlapping pixels; new pixels are white.
    void SetSize(int32_t width, int32_t height);
    bool Empty() const { return Width() == 0 || Height() == 0; }
    TCanvas* Canvas() { return &canvas_; }

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode value);
    TColor TransparentColor() const;
    // Sets the colour and the mode tmFixed.
    void SetTransparentColor(TColor value);
    // A monochrome bitmap holds only black and white pixels.
    bool Monochrome() const { return monochrome_; }
    void SetMonochrome(bool value);

    // A 1-bit style mask of this bitmap: white where the pixel has
    // maskColor, black elsewhere (inverted: the other way round).
    std::unique_ptr<TBitmap> CreateMask(TColor maskColor, bool inverted = false) const;
    // Loads a named bitmap resource; EResNotFound when there is none.
    void LoadFromResourceName(const std::string& name);
    // Saves a PNG for people to look at.
    void SaveToFile(const std::string& fileName) const;

    QImage* Image() { return image_.get(); }
    const QImage* Image() const { return image_.get(); }

private:
    std::unique_ptr<QImage> image_;
    TCanvas canvas_;
    bool transparent_ = false;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clDefault;
    bool monochrome_ = false;
};

VOD_DECLARE_EXCEPTION(EResNotFound, Exception);
VOD_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// The named bitmap resources: each name has a routine that draws its
// picture into a bitmap. Names are compared without regard to case.
void RegisterBitmapResource(const std::string& name, std::function<void(TBitmap&)> painter);
bool BitmapResourceExists(const std::string& name);

// A list of equally sized images kept with their transparency. Draw paints
// an image in its normal or its disabled (grayed) form.
class TImageList {
public:
    explicit TImageList(int32_t width = 16, int32_t height = 16);
    ~TImageList();
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Changing the size clears the list.
    void SetSize(int32_t width, int32_t height);
    int32_t Count() const { return static_cast<int32_t>(images_.size()); }

    // Adds the images cut from a strip of bitmap (as many as fit across);
    // mask, when given, is white where the image is transparent. Returns the
    // index of the first image added.
    int32_t Add(TBitmap* image, TBitmap* mask);
    // As Add with the pixels of maskColor transparent (clDefault: the
    // bitmap's bottom-left pixel).
    int32_t AddMasked(TBitmap* image, TColor maskColor);
    void Delete(int32_t index);
    void Clear();
    void Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);
    // Copies image index onto bitmap (sized to the list's images).
    void GetBitmap(int32_t index, TBitmap* bitmap);

private:
    int32_t width_, height_;
    std::vector<std::unique_ptr<QImage>> images_;  // with alpha
};
