#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

typedef struct _xmlSchema xmlSchema;

// Judges a document against one of the official NT 009 schemas in the
// reference folder, the layout the program writes. A schema that cannot be
// found or read fails the test loudly instead of passing everything.
class XsdValidator
{
public:
    // `schema` is a file name inside <reference>/xsd/nt009-20261020/.
    explicit XsdValidator(const QString& schema);
    ~XsdValidator();
    XsdValidator(const XsdValidator&) = delete;
    XsdValidator& operator=(const XsdValidator&) = delete;

    // Shared instances (schemas take a while to compile).
    static const XsdValidator& dps();          // DPS_v1.01.xsd
    static const XsdValidator& pedRegEvento(); // pedRegEvento_v1.01.xsd

    // The schema's complaints, one per line; empty when the document is valid.
    QStringList errors(const QString& xml) const;
    // The same complaints as one text, empty when valid; for EXPECT_EQ(…, "").
    std::string report(const QString& xml) const { return errors(xml).join(QLatin1Char('\n')).toStdString(); }

private:
    xmlSchema* m_schema = nullptr;
    QString m_path;
};
