#pragma once
// Internal to the layer: the widget of a windowed control. Every Qt event
// that reaches it becomes a message for the control's WindowProc; what the
// control leaves to its default handling goes back to the Qt class the
// widget is made from. Exceptions never leave an event handler: they go to
// the application's HandleException.

#include <QEvent>
#include <QWidget>

#include "platform/ui/controls.h"

class TBridgeWidgetBase {
public:
    explicit TBridgeWidgetBase(TWinControl* control) : control_(control) {}
    virtual ~TBridgeWidgetBase() = default;
    TWinControl* Control() const { return control_; }
    void Detach() { control_ = nullptr; }
    // The Qt class's own handling of an event.
    virtual bool BaseEvent(QEvent* e) = 0;
    virtual QWidget* AsWidget() = 0;

    // The windowed control that owns widget or its nearest ancestor.
    static TWinControl* ControlOf(const QObject* widget);

protected:
    bool HandleEvent(QEvent* e);

private:
    // Sizing a top-level window by a grip its hit test reported.
    bool NonClientMouse(QEvent* e);
    TWinControl* control_;
    intptr_t sizingHit_ = 0;
    QPoint sizingStart_;
    QRect sizingBounds_;
};

template <class QtBase>
class TBridgeWidget : public QtBase, public TBridgeWidgetBase {
public:
    TBridgeWidget(TWinControl* control, QWidget* parent)
        : QtBase(parent), TBridgeWidgetBase(control) {
        this->setMouseTracking(true);
        this->setAttribute(Qt::WA_NoSystemBackground, true);
    }
    bool event(QEvent* e) override { return HandleEvent(e); }
    bool BaseEvent(QEvent* e) override { return QtBase::event(e); }
    QWidget* AsWidget() override { return this; }
};

// Our custom event types: posted messages and deferred input.
constexpr QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 101);

// The virtual key of a Qt key, 0 for none.
uint16_t VirtualKeyOf(int qtKey);
// The Qt key of a virtual key.
int QtKeyOf(uint16_t vk);
// The MK_ flags of the buttons and keys of a Qt mouse state.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
