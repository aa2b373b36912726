// CRefObj: the reference-counted base class of the stream objects handed between the import, the
// stream library and the audio library. It fixes the order of the virtual operations and their
// default answers. An object belongs to the thread that uses it; the count is not atomic.
#pragma once

#include <cstdint>

// A stream object with a reference count. Created with one reference, that of its creator; every
// further holder calls AddReference, and every holder gives its reference back with
// DeleteRefObject (streams/StreamKit.h), which destroys the object with the last one. The base
// class holds no data stream: every stream operation answers 0.
class CRefObj {
 public:
  // Reference count 1, write mode 0, data mode 0.
  CRefObj();
  // Reference count 1; the write and data modes are copied; the library value is not (it is 0).
  CRefObj(const CRefObj& other);
  // Copies all four members, the reference count included: meant for a target that nobody
  // else holds.
  CRefObj& operator=(const CRefObj& other);

  virtual ~CRefObj();
  // Copies the stream state of `source` into this object; 1 on success, 0 when not supported.
  virtual int Copy(CRefObj* source);
  // A new plain CRefObj (count 1, the modes of this object), or null when no memory is left.
  // Derived classes that do not override it still get a plain CRefObj.
  virtual CRefObj* Copy();
  virtual int IsOpen();
  virtual void Close();
  virtual int32_t Read(char* buffer, int32_t size);
  virtual int32_t Write(char* buffer, int32_t size);
  virtual int Seek(int32_t offset, int origin);
  virtual int32_t Tell();
  virtual int32_t Size();
  virtual int Type();
  virtual int SetDataOffsets(uint32_t start, uint32_t end);
  virtual int32_t GetDataStart();
  virtual int32_t GetDataEnd();
  virtual int32_t GetVirtualStart();
  virtual int SetVirtualStart(int32_t start);
  virtual int32_t DataSize();
  // Stores the data mode, read back by DataMode.
  virtual void SetDataMode(int mode);
  virtual int SeekToData(int32_t offset);
  virtual int32_t ReadData(char* buffer, int32_t size);
  virtual int32_t WriteData(char* buffer, int32_t size, int flags);

  void AddReference();
  // Count - 1; answers the new count. Never destroys the object (see DeleteRefObject).
  short DecReference();
  short References() const;
  int WriteMode() const;
  void SetWriteMode(int mode);
  int DataMode() const;

 protected:
  uint32_t libraryValue =
      0;  // the stream library's own value; never copied by the copy constructor
  int16_t referenceCount;
  int writeMode;
  int dataMode;
};
