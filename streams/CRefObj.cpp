// CRefObj: reference counting, modes and the default answers of the stream base class.
// No locking: a stream object belongs to the one thread that uses it.

#include "streams/CRefObj.h"

#include <new>

CRefObj::CRefObj() : referenceCount(1), writeMode(0), dataMode(0) {}

CRefObj::CRefObj(const CRefObj& other)
    : referenceCount(1), writeMode(other.writeMode), dataMode(other.dataMode) {}

CRefObj& CRefObj::operator=(const CRefObj& other) {
  libraryValue = other.libraryValue;
  referenceCount = other.referenceCount;
  writeMode = other.writeMode;
  dataMode = other.dataMode;
  return *this;
}

CRefObj::~CRefObj() = default;

int CRefObj::Copy(CRefObj*) { return 0; }

CRefObj* CRefObj::Copy() {
  // Qualified so that a derived class's copy constructor is never chosen: the copy is always a
  // plain CRefObj with the modes of this object.
  return new (std::nothrow) CRefObj(static_cast<const CRefObj&>(*this));
}

int CRefObj::IsOpen() { return 0; }
void CRefObj::Close() {}
int32_t CRefObj::Read(char*, int32_t) { return 0; }
int32_t CRefObj::Write(char*, int32_t) { return 0; }
int CRefObj::Seek(int32_t, int) { return 0; }
int32_t CRefObj::Tell() { return 0; }
int32_t CRefObj::Size() { return 0; }
int CRefObj::Type() { return 0; }
int CRefObj::SetDataOffsets(uint32_t, uint32_t) { return 0; }
int32_t CRefObj::GetDataStart() { return 0; }
int32_t CRefObj::GetDataEnd() { return 0; }
int32_t CRefObj::GetVirtualStart() { return 0; }
int CRefObj::SetVirtualStart(int32_t) { return 0; }
int32_t CRefObj::DataSize() { return 0; }
void CRefObj::SetDataMode(int mode) { dataMode = mode; }
int CRefObj::SeekToData(int32_t) { return 0; }
int32_t CRefObj::ReadData(char*, int32_t) { return 0; }
int32_t CRefObj::WriteData(char*, int32_t, int) { return 0; }

void CRefObj::AddReference() { ++referenceCount; }

short CRefObj::DecReference() { return --referenceCount; }

short CRefObj::References() const { return referenceCount; }
int CRefObj::WriteMode() const { return writeMode; }
void CRefObj::SetWriteMode(int mode) { writeMode = mode; }
int CRefObj::DataMode() const { return dataMode; }
