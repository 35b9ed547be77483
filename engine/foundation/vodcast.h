#pragma once
// Down-casts for the hot paths of the object model. A dynamic_cast walks the
// class tree on every call; most objects asked about are exactly of the
// class asked for (a column of a column list, an index of an index list),
// and one comparison of their type information answers that. Any other
// object takes the full dynamic_cast, so the answer is always the same as
// dynamic_cast's.

#include <type_traits>
#include <typeinfo>

// object as a T, or null when it is none (or null).
template <class T, class S>
T* ExactOrDynamicCast(S* object) {
    if (!object)
        return nullptr;
    if (typeid(*object) == typeid(T))
        return static_cast<T*>(object);
    return dynamic_cast<T*>(object);
}

// object as a T, where self is known to be a T: an object of self's own
// class answers at once (the usual case when a definition is copied from
// another of its kind), any other takes the full dynamic_cast.
template <class T, class S>
const T* CastLike(const S& object, const T& self) {
    if (typeid(object) == typeid(self))
        return static_cast<const T*>(&object);
    return dynamic_cast<const T*>(&object);
}

// object as a T, answering null at once when it is exactly a Known, a class
// that is no T (a base table asked whether it is a view).
template <class T, class Known, class S>
T* DynamicCastUnlessExactly(S* object) {
    static_assert(!std::is_base_of_v<T, Known>, "a Known is a T");
    if (!object || typeid(*object) == typeid(Known))
        return nullptr;
    return dynamic_cast<T*>(object);
}
