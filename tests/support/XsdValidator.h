#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

typedef struct _xmlSchema xmlSchema;

// Judges a document against one of the official schemas in the reference
// folder: the NT 009 set (restricted production) unless another set is named,
// e.g. "1.01-libxml2" (production's 2026-02-09 set, readable by libxml2). A
// schema that cannot be found or read fails the test loudly instead of
// passing everything.
class XsdValidator
{
public:
    static constexpr const char* kNt009 = "nt009-20261020";
    static constexpr const char* k20260209 = "1.01-libxml2";

    // `schema` is a file name inside <reference>/xsd/<conjunto>/.
    explicit XsdValidator(const QString& schema, const char* conjunto = kNt009);
    ~XsdValidator();
    XsdValidator(const XsdValidator&) = delete;
    XsdValidator& operator=(const XsdValidator&) = delete;

    // Shared instances (schemas take a while to compile).
    static const XsdValidator& dps();          // DPS_v1.01.xsd
    static const XsdValidator& pedRegEvento(); // pedRegEvento_v1.01.xsd
    // The same documents in production's 2026-02-09 set.
    static const XsdValidator& dps20260209();
    static const XsdValidator& pedRegEvento20260209();
    // The DPS schema of the environment (1 production, else restricted production).
    static const XsdValidator& dpsDoAmbiente(qint64 ambiente);

    // The schema's complaints, one per line; empty when the document is valid.
    QStringList errors(const QString& xml) const;
    // The same complaints as one text, empty when valid; for EXPECT_EQ(…, "").
    std::string report(const QString& xml) const { return errors(xml).join(QLatin1Char('\n')).toStdString(); }

private:
    xmlSchema* m_schema = nullptr;
    QString m_path;
};
