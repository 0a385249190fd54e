#pragma once

#include <QString>
#include <memory>
#include <optional>

class LeiautesAmbiente;

// Checks a signed DPS or cancellation request against the official schema
// set of its environment before it is sent: the national API refuses a
// document that fails its schema, so the user learns which field and why
// here, with nothing sent and the note's number kept. The compiled schemas
// are shared by every instance and thread (compiling them takes a while).
class ValidacaoLeiaute
{
public:
    explicit ValidacaoLeiaute(std::shared_ptr<const LeiautesAmbiente> leiautes = nullptr);

    // Nothing when the document satisfies the schema; otherwise the refusal
    // in Portuguese, naming the field and the schema's reason. Raises
    // AppException when the environment's schema set cannot be read.
    std::optional<QString> recusaDps(const QString& xmlAssinado, qint64 ambiente) const;
    std::optional<QString> recusaEvento(const QString& xmlAssinado, qint64 ambiente) const;

    // libxml2's complaint about one element ("Element '{ns}CNPJ': [facet
    // 'pattern'] The value …") as a Portuguese reason, without the element.
    static QString motivoEmPortugues(const QString& mensagemLibxml);

private:
    std::optional<QString> _recusa(const QString& xml, qint64 ambiente, const char* arquivoEsquema,
                                   const QString& documento, const QString& enviado) const;

    std::shared_ptr<const LeiautesAmbiente> m_leiautes;
};
