#pragma once

#include "platform/foundation/Object.h"

// Root of the engine's request and result records (the classes named "EIM_..."). It has no
// fields. Every record class declares its fields once with NS_FIELDS, which gives it its
// defaults, accessors, key-value coding and copy().
//
// Copy convention of every record: copy() makes a new record of the most-derived class with
// that class's defaults, then copies level by level from this root down, each level's fields
// in declaration order: numbers always; strings, dates and objects only when the source holds
// one (an empty source leaves the copy's default); an object field is copied (ns::Copy) or the
// same object is shared (ns::Share) as its class states; a list of records (ns::ListCopy)
// becomes a new list holding a copy of each element.
//
// A record class that has no field copy of its own adds EIM_NO_FIELD_COPY() to its body and
// EIM_NO_FIELD_COPY_IMPL(Class, LIST) to its .cpp: its copy() then gives a fresh record of the
// same class with every field at its default (also the fields of its record parents that have
// no copy of their own), whatever the source holds.
//
// Ownership across threads: a record is built by one producer (a result parser on an engine
// thread, or the caller that builds a request), handed over whole as a std::shared_ptr, and
// not changed after the hand-over; the engine's delegate and the service's global queue only
// read it. A holder that needs a changed record changes its own copy(). Records take no locks,
// so a record written by one thread while another reads it is a fault of the caller.
class EIMOBJECT : public ns::Object {
    NS_OBJECT(EIMOBJECT, ns::Object)
};

// Inside the class body, after NS_FIELDS: the class has no field copy of its own.
#define EIM_NO_FIELD_COPY()                                                                    \
protected:                                                                                     \
    void postCopy(const ::ns::Object& source) override;                                        \
                                                                                               \
public:

// In the class's .cpp, with the class's field list: after the generated copy, every field of
// this level goes back to its declared default (the parent level first).
#define EIM_NO_FIELD_COPY_IMPL(Class, LIST)                                                    \
    void Class::postCopy(const ::ns::Object& source)                                           \
    {                                                                                          \
        SuperClass::postCopy(source);                                                          \
        LIST(EIM_DETAIL_RESET_FIELD)                                                           \
    }

#define EIM_DETAIL_RESET_FIELD(T, N, D, M)                                                     \
    {                                                                                          \
        T fresh_ = D;                                                                          \
        this->set##N(std::move(fresh_));                                                       \
    }
