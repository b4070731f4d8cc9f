#pragma once
/// Parsers of one line of a Motorola S-record or Intel HEX file. Each turns a
/// line (pointer and length, no line terminator) into a DataRecord and says
/// whether it was well-formed; reading lines and gathering records into
/// segments is the image loader's (file_worker.h). A failed record logs the
/// catalogue error "Discarded invalid record in s-record file." (for both
/// formats); a bad checksum or length (an Intel HEX count its record type does not
/// take among them, as an S-record count too short for its address) and an
/// unsupported type log a warning naming the reader before it. Characters that
/// are not hexadecimal digits make a record invalid.

#include <QByteArray>

#include <cstdint>

/// One parsed line. The first six fields are those of DataSegment.
struct DataRecord {
    uint64_t address = 0;         ///< target address of the first data byte
    uint64_t size = 0;            ///< data bytes (S-records; Intel HEX leaves 0)
    uint64_t virtualAddress = 0;  ///< equal to address
    uint64_t memorySize = 0;      ///< as size
    QByteArray data;              ///< the decoded data bytes
    QByteArray extra;             ///< always empty
    uint32_t type = 0;            ///< the S digit, or the Intel HEX record type
};

/// One S-record line (S0-S3, S5, S7-S9).
DataRecord ParseMotFileRecord(const char* line, int length, bool* ok);

/// One Intel HEX line (types 00-05). `extendedAddress` is the caller's running
/// extended address (0 before the first line), updated by types 02 and 04 and
/// added to the offset of data records.
DataRecord ParseHexFileRecord(const char* line, int length, uint32_t* extendedAddress, bool* ok);
