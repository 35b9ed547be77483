#pragma once
// TObject, the root of the class library's object model, and TClassInfo,
// the run-time description of a class: its name, its parent and the table of
// properties it publishes. A class joins the model with two macros:
//
//   class TFoo : public TPersistent {
//       VOD_CLASS(TFoo, TPersistent)
//   public: ...
//   };
//   // in one .cpp file, its published properties (none is fine):
//   VOD_IMPLEMENT_CLASS(TFoo, Publish::Integer("Width", &TFoo::Width, &TFoo::SetWidth))
//
// VOD_CLASS leaves the access at public. A class without the macros reports
// the name and properties of its nearest ancestor that has them. Objects are
// reference objects: they are neither copied nor moved.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/propinfo.h"

class TClassInfo {
public:
    TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> published);
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const std::string& ClassName() const { return name_; }
    const TClassInfo* ClassParent() const { return parent_; }
    // True when this class is ancestor or the class itself.
    bool InheritsFrom(const TClassInfo& ancestor) const;

    // The properties this class declares itself, in declaration order.
    const std::vector<TPropInfo>& OwnProperties() const { return published_; }
    // Every published property, ancestors' first; a property republished by
    // a descendant takes the place of the ancestor's.
    std::vector<const TPropInfo*> Properties() const;
    // The property of that name (letter case ignored), or nullptr.
    const TPropInfo* FindProperty(std::string_view name) const;

private:
    std::string name_;
    const TClassInfo* parent_;
    std::vector<TPropInfo> published_;
};

// The class library's class reference.
using TClass = const TClassInfo*;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static const TClassInfo& StaticClass();
    virtual const TClassInfo& ClassType() const { return StaticClass(); }

    const std::string& ClassName() const { return ClassType().ClassName(); }
    bool ClassNameIs(std::string_view name) const;
    bool InheritsFrom(const TClassInfo& ancestor) const {
        return ClassType().InheritsFrom(ancestor);
    }
    template <class T>
    bool InheritsFrom() const {
        return InheritsFrom(T::StaticClass());
    }
};

// The class library's plain event: who raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

#define VOD_CLASS(Name, Base)                      \
public:                                            \
    using inherited = Base;                        \
    static const TClassInfo& StaticClass();        \
    const TClassInfo& ClassType() const override { \
        return Name::StaticClass();                \
    }

// Defines Name::StaticClass with the properties Name publishes (the file
// that uses it includes platform/rtl/properties.h). Inside the
// argument list `Publish` is TPublish<Name> (platform/rtl/properties.h).
#define VOD_IMPLEMENT_CLASS(Name, ...)                                       \
    const TClassInfo& Name::StaticClass() {                                  \
        [[maybe_unused]] typedef TPublish<Name> Publish;                     \
        static const TClassInfo info(#Name, &Name::inherited::StaticClass(), \
                                     std::vector<TPropInfo>{__VA_ARGS__});   \
        return info;                                                         \
    }
