#include "cli/JsonRecords.h"

#include "core/formatters/DataFormatter.h"

namespace {
QJsonValue v(const QString& s) { return s; }
QJsonValue v(qint64 n) { return n; }
QJsonValue v(bool b) { return b; }
QJsonValue v(const QDateTime& d) { return DataFormatter::formatIso8601WithOffset(d); }
template <class T>
QJsonValue v(const std::optional<T>& o)
{
    return o ? v(*o) : QJsonValue(QJsonValue::Null);
}
} // namespace

namespace JsonRecords {
QJsonObject of(const Empresa& e)
{
    return {{QStringLiteral("id"), v(e.id)},
            {QStringLiteral("cnpj"), v(e.cnpj)},
            {QStringLiteral("razaoSocial"), v(e.razaoSocial)},
            {QStringLiteral("inscricaoMunicipal"), v(e.inscricaoMunicipal)},
            {QStringLiteral("codigoMunicipioIbge"), v(e.codigoMunicipioIbge)},
            {QStringLiteral("opcaoSimplesNacional"), v(e.opcaoSimplesNacional)},
            {QStringLiteral("regimeEspecialTributacao"), v(e.regimeEspecialTributacao)},
            {QStringLiteral("pTotTribSnEscalada"), v(e.pTotTribSnEscalada)},
            {QStringLiteral("email"), v(e.email)},
            {QStringLiteral("telefone"), v(e.telefone)},
            {QStringLiteral("ambienteAtivo"), v(e.ambienteAtivo)},
            {QStringLiteral("serieDps"), v(e.serieDps)},
            {QStringLiteral("ultimaNfseEmitida"), v(e.ultimaNfseEmitida)},
            {QStringLiteral("imExigidaMunicipio"), v(e.imExigidaMunicipio)},
            {QStringLiteral("ativa"), v(e.ativa)},
            {QStringLiteral("createdAt"), v(e.createdAt)},
            {QStringLiteral("updatedAt"), v(e.updatedAt)}};
}

QJsonObject of(const Tomadore& t)
{
    return {{QStringLiteral("id"), v(t.id)},
            {QStringLiteral("empresaId"), v(t.empresaId)},
            {QStringLiteral("documento"), v(t.documento)},
            {QStringLiteral("tipoDocumento"), v(t.tipoDocumento)},
            {QStringLiteral("nomeRazaoSocial"), v(t.nomeRazaoSocial)},
            {QStringLiteral("logradouro"), v(t.logradouro)},
            {QStringLiteral("numero"), v(t.numero)},
            {QStringLiteral("complemento"), v(t.complemento)},
            {QStringLiteral("bairro"), v(t.bairro)},
            {QStringLiteral("codigoMunicipioIbge"), v(t.codigoMunicipioIbge)},
            {QStringLiteral("cep"), v(t.cep)},
            {QStringLiteral("uf"), v(t.uf)},
            {QStringLiteral("email"), v(t.email)},
            {QStringLiteral("ativo"), v(t.ativo)},
            {QStringLiteral("createdAt"), v(t.createdAt)},
            {QStringLiteral("updatedAt"), v(t.updatedAt)}};
}

QJsonObject of(const Servico& s)
{
    return {{QStringLiteral("id"), v(s.id)},
            {QStringLiteral("empresaId"), v(s.empresaId)},
            {QStringLiteral("descricao"), v(s.descricao)},
            {QStringLiteral("codigoNbs"), v(s.codigoNbs)},
            {QStringLiteral("codigoTributacaoNacionalIss"), v(s.codigoTributacaoNacionalIss)},
            {QStringLiteral("valorPadraoCentavos"), v(s.valorPadraoCentavos)},
            {QStringLiteral("ativo"), v(s.ativo)},
            {QStringLiteral("createdAt"), v(s.createdAt)},
            {QStringLiteral("updatedAt"), v(s.updatedAt)}};
}

QJsonObject of(const LogEntry& l)
{
    return {{QStringLiteral("id"), v(l.id)},
            {QStringLiteral("acao"), v(l.acao)},
            {QStringLiteral("notaId"), v(l.notaId)},
            {QStringLiteral("detalhe"), v(l.detalhe)},
            {QStringLiteral("ocorridaEm"), v(l.ocorridaEm)}};
}
} // namespace JsonRecords
