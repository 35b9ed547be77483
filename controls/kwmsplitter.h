#pragma once
// TkwmSplitter: a splitter painted with a two-colour gradient and a row of
// embossed grip dots; the gradient's colours change while the mouse is
// over it.

#include <memory>

#include "controls/rxutils.h"
#include "platform/ui/splitter.h"

class TkwmSplitter;

// The splitter's colours (in the platform's blue-green-red order).
class TColours : public TPersistent {
    VOD_CLASS(TColours, TPersistent)

public:
    explicit TColours(TkwmSplitter* splitter) : splitter_(splitter) {}
    ~TColours() override { splitter_ = nullptr; }
    void Assign(const TPersistent* source) override;

    TColor NormalFrom() const { return normalFrom_; }
    void SetNormalFrom(TColor v) { Store(normalFrom_, v); }
    TColor NormalTo() const { return normalTo_; }
    void SetNormalTo(TColor v) { Store(normalTo_, v); }
    TColor OverFrom() const { return overFrom_; }
    void SetOverFrom(TColor v) { Store(overFrom_, v); }
    TColor OverTo() const { return overTo_; }
    void SetOverTo(TColor v) { Store(overTo_, v); }

private:
    void Store(TColor& field, TColor value);
    TkwmSplitter* splitter_;
    TColor normalFrom_ = 0xFFFFFF;
    TColor normalTo_ = 0xC0C0C0;
    TColor overFrom_ = 0x00FFFF;
    TColor overTo_ = 0x0000FF;
};

class TkwmSplitter : public TSplitter {
    VOD_CLASS(TkwmSplitter, TSplitter)

public:
    explicit TkwmSplitter(TComponent* owner);
    ~TkwmSplitter() override;
    TColours* Colours() const { return colours_.get(); }
    void SetColours(TColours* v) {
        if (v)
            colours_->Assign(v);
    }
    bool MouseOver() const { return over_; }

protected:
    void Paint() override;
    void CMMouseEnter(TMessage& m) override;
    void CMMouseLeave(TMessage& m) override;

private:
    std::unique_ptr<TColours> colours_;
    bool over_ = false;
};
