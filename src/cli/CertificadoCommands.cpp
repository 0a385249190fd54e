// A company's A1 certificate: read a file, import it into the key store,
// show its state, remove it. The password comes from standard input only.

#include "cli/CliArgs.h"
#include "cli/CliContexto.h"
#include "cli/CliSaida.h"
#include "cli/Comando.h"
#include "cli/JsonRecords.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/Pkcs12Parser.h"
#include "services/log/LogService.h"

namespace {

// These words are part of the JSON that scripts read, so renaming one changes the output format.
// The switch has no default, which lets a compiler warn when a new state is added; `ausente`
// leaves it and shares the final return.
QString nomeDoEstado(CertificadoEstado estado)
{
    switch (estado) {
    case CertificadoEstado::valido:
        return QStringLiteral("valido");
    case CertificadoEstado::expiraEmBreve:
        return QStringLiteral("expiraEmBreve");
    case CertificadoEstado::expirado:
        return QStringLiteral("expirado");
    case CertificadoEstado::ausente:
        break;
    }
    return QStringLiteral("ausente");
}

// Writes an explicit null for a missing text, so the key is still present in the output.
QJsonValue textoOuNulo(const std::optional<QString>& texto)
{
    return texto ? QJsonValue(*texto) : QJsonValue(QJsonValue::Null);
}

// The stored metadata (when any), its state and the alert the configuration
// screen would show.
QJsonObject situacao(CliContexto& ctx, qint64 empresaId)
{
    const std::optional<CertificadoMetaData> meta = ctx.certificadoMeta().obterPorEmpresa(empresaId);
    // The state and the alert are asked with the optional itself, so a company without a
    // certificate follows the same path as one with it instead of needing a branch of its own.
    const std::optional<CertificadoInfo> info =
        meta ? std::optional<CertificadoInfo>(CertificadoService::infoDe(*meta)) : std::nullopt;
    // Without stored metadata the object starts with only the company id, and the two inserts
    // below bring it to three keys.
    QJsonObject o = meta ? JsonRecords::of(*meta) : QJsonObject{{QStringLiteral("empresaId"), empresaId}};
    o.insert(QStringLiteral("estado"), nomeDoEstado(ctx.certificados().estado(info)));
    o.insert(QStringLiteral("mensagemAlerta"), textoOuNulo(ctx.certificados().mensagemAlerta(info)));
    return o;
}

int certificado(CliContexto& ctx, const CliArgs& a)
{
    const QString sub = a.subcomando(1);
    if (sub == QStringLiteral("inspecionar")) {
        // An empty list means that any option is a usage error here, --empresa included, since
        // inspecting a file involves no company.
        a.allow({});
        // Read in a statement of its own, ahead of the password, so an unreadable path is refused
        // without waiting for input.
        const QByteArray bytes =
            CliSaida::lerArquivo(a.positional(2, QStringLiteral("o arquivo do certificado")));
        // Only parses: this branch never touches `ctx`, so no database is opened and nothing is
        // stored.
        const CertificadoInfo info = Pkcs12Parser(CliContexto::logger()).parse(bytes, CliSaida::lerSenha());
        QJsonObject o = JsonRecords::of(info);
        // Derived from the subject name, not from a field of the parsed certificate; null when
        // none is found there.
        o.insert(QStringLiteral("cnpj"), textoOuNulo(CertificadoService::cnpjDoCertificado(info.subjectCn)));
        CliSaida::imprimir(o);
    } else if (sub == QStringLiteral("importar")) {
        a.allow({QStringLiteral("empresa")});
        const QString arquivo = a.positional(2, QStringLiteral("o arquivo do certificado"));
        // The company is resolved before the file and the password are read, so an unknown id ends
        // the command early. Its CNPJ and id are both needed by the import below.
        const Empresa empresa = ctx.empresa(a.requiredId(QStringLiteral("empresa")));
        const QByteArray bytes = CliSaida::lerArquivo(arquivo);
        const CertificadoInfo info =
            ctx.certificados().importar(bytes, empresa.cnpj, empresa.id, CliSaida::lerSenha());
        // Recorded as the configuration screen records it.
        ctx.log().registrarCertificadoImport(QStringLiteral("Certificado \"") + info.subjectCn +
                                             QStringLiteral("\" importado."));
        // Reads the metadata again instead of reusing `info`, so importar prints the same shape as
        // estado and shows what the store now holds.
        CliSaida::imprimir(situacao(ctx, empresa.id));
    } else if (sub == QStringLiteral("estado")) {
        a.allow({QStringLiteral("empresa")});
        CliSaida::imprimir(situacao(ctx, ctx.empresa(a.requiredId(QStringLiteral("empresa"))).id));
    } else if (sub == QStringLiteral("remover")) {
        a.allow({QStringLiteral("empresa")});
        // Going through ctx.empresa() turns an unknown id into an error; using the number directly
        // would skip that check.
        const qint64 id = ctx.empresa(a.requiredId(QStringLiteral("empresa"))).id;
        ctx.certificados().remover(id);
        // Evaluated after the removal, so the printed state is the one the command leaves behind.
        CliSaida::imprimir(situacao(ctx, id));
    } else {
        throw UsoInvalido(QStringLiteral("Subcomando desconhecido: ") + sub);
    }
    return CliSaida::sucesso;
}

} // namespace

QList<Comando> CertificadoCommands::comandos()
{
    return {
        {QStringLiteral("certificado"),
         QStringLiteral("  certificado inspecionar ARQUIVO.pfx          (senha na entrada padrão)\n"
                        "  certificado importar ARQUIVO.pfx --empresa ID (senha na entrada padrão)\n"
                        "  certificado estado --empresa ID | remover --empresa ID\n"),
         certificado},
    };
}
