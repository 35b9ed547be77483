/*
 * Walks the parent links between class descriptions to answer ancestry and property questions.
 * InheritsFrom and FindProperty start at the class itself and end past the root, whose parent is
 * null, so the nearest declaration wins. Properties builds its list from the root down. The
 * property pointers handed out point into tables the descriptions own.
 */
#include "platform/rtl/object.h"

#include "platform/rtl/textcase.h"

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, std::vector<TPropInfo> published)
    : name_(std::move(name)), parent_(parent), published_(std::move(published)) {}

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
    for (const TClassInfo* c = this; c != nullptr; c = c->parent_) {
        if (c == &ancestor)
            return true;
    }
    return false;
}

std::vector<const TPropInfo*> TClassInfo::Properties() const {
    std::vector<const TPropInfo*> list =
        parent_ ? parent_->Properties() : std::vector<const TPropInfo*>{};
    for (const TPropInfo& p : published_) {
        bool replaced = false;
        for (const TPropInfo*& q : list) {
            if (SameText(q->Name, p.Name)) {
                // Overwriting the slot keeps the ancestor's position: with A, B inherited and A
                // republished, the list is still A, B, but A is now the descendant's entry.
                q = &p;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            list.push_back(&p);
    }
    return list;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
    for (const TClassInfo* c = this; c != nullptr; c = c->parent_) {
        for (const TPropInfo& p : c->published_) {
            if (SameText(p.Name, name))
                return &p;
        }
    }
    return nullptr;
}

const TClassInfo& TObject::StaticClass() {
    static const TClassInfo info("TObject", nullptr, {});
    return info;
}

bool TObject::ClassNameIs(std::string_view name) const {
    return SameText(ClassName(), name);
}
