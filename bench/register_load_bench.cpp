// Loading a large register description: a generated file of about 5 MB with
// 200 peripherals, each deriving from the next one (a 200-link forward
// derivedFrom chain, so the peripherals are read about 200 times over), each
// with its own registers and fields. Reports the load time and the peak
// resident memory of the process.
//
//   kelvo_register_load_bench [megabytes]
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "reg_tree.h"

namespace {

// Builds the description text in memory, writes it to a temporary file, then times loading it and
// compares the process's peak memory before and after. Each peripheral is filled with four-field
// registers until its share of the target size is nearly used, 400 bytes being held back for the
// last register and the wrapper. At 5 MB the share is 26,214 bytes, so registers are added while
// the body is under 25,814. A share of 400 bytes or less gives no registers at all.
QByteArray Generate(int peripherals, qint64 targetBytes) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device>\n  <name>BENCH</name>\n  <size>32</size>\n"
                     "  <peripherals>\n";
    const qint64 perPeripheral = targetBytes / peripherals;
    for (int p = 0; p < peripherals; ++p) {
        QByteArray body;
        for (int r = 0; body.size() < perPeripheral - 400; ++r) {
            body += "        <register>\n          <name>R" + QByteArray::number(r) + "</name>\n"
                    "          <description>Register " + QByteArray::number(r) + " of peripheral " + QByteArray::number(p) +
                    "</description>\n          <addressOffset>" + QByteArray::number(4 * r) + "</addressOffset>\n"
                    "          <fields>\n";
            for (int f = 0; f < 4; ++f)
                body += "            <field><name>F" + QByteArray::number(f) + "</name><bitOffset>" + QByteArray::number(8 * f) +
                        "</bitOffset><bitWidth>8</bitWidth></field>\n";
            body += "          </fields>\n        </register>\n";
        }
        // P0 names P1, P1 names P2, and so on; the last peripheral gets no attribute and ends the
        // chain. Each base therefore appears later in the text than the peripheral deriving from
        // it.
        const QByteArray from = p + 1 < peripherals ? " derivedFrom=\"P" + QByteArray::number(p + 1) + "\"" : QByteArray();
        xml += "    <peripheral" + from + ">\n      <name>P" + QByteArray::number(p) + "</name>\n      <baseAddress>0x" +
               QByteArray::number(0x40000000ull + 0x10000ull * uint64_t(p), 16) + "</baseAddress>\n      <registers>\n" + body +
               "      </registers>\n    </peripheral>\n";
    }
    xml += "  </peripherals>\n</device>\n";
    return xml;
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.svd"));
    const QByteArray xml = Generate(200, qint64(megabytes * 1024 * 1024));
    QFile file(path);
    // A short or failed write ends the run, so a truncated description is never timed.
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) return 1;
    // Closing flushes the buffered text to disk before the loader opens the same path.
    file.close();

    // Taken while the generated text is still held, so the baseline includes it. The figure is a
    // high-water mark and cannot fall.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    CRegisterTree tree;
    tree.LoadFiles({path});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const int registers = tree.topNodes.isEmpty() ? 0 : tree.topNodes[0]->registerCount;
    std::printf("description: %.2f MB, 200 peripherals, 200-link forward derivedFrom chain\n", xml.size() / 1048576.0);
    std::printf("registers loaded: %d\n", registers);
    std::printf("load time: %.3f s\n", seconds);
    std::printf("peak resident memory: %.1f MB (before loading: %.1f MB)\n", after.ru_maxrss / 1024.0,
                before.ru_maxrss / 1024.0);
    // A load that leaves no registers in the first top node counts as failure.
    return registers > 0 ? 0 : 1;
}
