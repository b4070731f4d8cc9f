#pragma once
// A context for tests with a print(...) function that collects its lines.

#include "es_classes.h"

#include <QString>
#include <memory>

class ESTestHost {
public:
    ESTestHost();
    ~ESTestHost();
    /// Evaluates the text; the printed lines, then "!" + the error name and message
    /// (and " @N" with the line when known) when the evaluation failed.
    QString Run(const QString &source, const QString &fileName = QString());
    ESContext *cx;

private:
    class Print;
    std::unique_ptr<ESClass> m_print;
    QString m_out;
};
