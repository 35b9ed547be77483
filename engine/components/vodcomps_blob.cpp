// BLOB streams of TVODDataSet fields: not built yet.

#include "engine/components/vodcomps.h"

TVODBlobStream::TVODBlobStream(TField* Field, TBlobStreamMode Mode)
    : field_(Field), dataSet_(nullptr), mode_(Mode) {
    DatabaseError("BLOB streams are not available yet", Field->DataSet());
}

TVODBlobStream::~TVODBlobStream() = default;

int64_t TVODBlobStream::Read(void*, int64_t) {
    return 0;
}

int64_t TVODBlobStream::Write(const void*, int64_t) {
    return 0;
}

int64_t TVODBlobStream::Seek(int64_t, TSeekOrigin) {
    return 0;
}

void TVODBlobStream::SetSize(int64_t) {}
