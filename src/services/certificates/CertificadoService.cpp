#include "services/certificates/CertificadoService.h"

#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"

#include <QRegularExpression>

namespace {

constexpr qint64 kMsPorDia = 86'400'000;
constexpr int kDiasDeAviso = 30;

} // namespace

CertificadoService::CertificadoService(SecureStorageService storage, CertificadoMetaRepo& metaRepo,
                                       std::shared_ptr<const Clock> clock, const AppLogger& logger)
    : m_storage(std::move(storage)), m_parser(logger), m_metaRepo(metaRepo), m_clock(std::move(clock)),
      m_logger(logger)
{
}

QString CertificadoService::mensagemSenhaObrigatoria()
{
    return QStringLiteral("Senha do certificado é obrigatória.");
}

QString CertificadoService::mensagemLeituraGenerica()
{
    return QStringLiteral("Não foi possível ler o certificado. Verifique o arquivo e a senha.");
}

QString CertificadoService::mensagemNaoEncontrado()
{
    return QStringLiteral("Certificado não encontrado no armazenamento seguro.");
}

QString CertificadoService::mensagemCnpjDiferente(const QString& cnpjCertificado, const QString& cnpjEmpresa)
{
    return QStringLiteral("O certificado é do CNPJ ") + cnpjCertificado +
           QStringLiteral(", diferente do CNPJ desta empresa (") + cnpjEmpresa +
           QStringLiteral("). Importe o certificado da empresa correta.");
}

std::optional<QString> CertificadoService::recusaDoSandbox(const CertificadoInfo& info)
{
    if (qEnvironmentVariable("FISCORA_SANDBOX").isEmpty() ||
        qEnvironmentVariable("FISCORA_SANDBOX_CERTIFICADO_REAL") == QLatin1String("1"))
        return std::nullopt;
    const QString permitido = qEnvironmentVariable("FISCORA_SANDBOX_CNPJ");
    if (!permitido.isEmpty() && cnpjDoCertificado(info.subjectCn) == permitido)
        return std::nullopt;
    return QStringLiteral("Este é o ambiente de testes (sandbox): o chaveiro dele tem senha fixa e pública, "
                          "então só o certificado do simulador pode ser importado aqui. Para importar outro "
                          "mesmo assim, inicie com scripts/run --sandbox --aceitar-certificado-real.");
}

CertificadoInfo CertificadoService::importar(const QByteArray& bytes, const QString& cnpjEmpresa,
                                             qint64 empresaId, const QString& senha)
{
    m_logger.info(QStringLiteral("[CertificadoService] importar: bytes=") + QString::number(bytes.size()));
    // Only the empty text is refused: a password of spaces is a password.
    if (senha.isEmpty()) {
        m_logger.info(QStringLiteral("[CertificadoService] senha vazia, abortando"));
        throw CertificateException(mensagemSenhaObrigatoria());
    }

    m_logger.info(QStringLiteral("[CertificadoService] chamando parser.parse..."));
    CertificadoInfo info;
    try {
        info = m_parser.parse(bytes, senha);
    } catch (const CertificateException& e) {
        m_logger.info(QStringLiteral("[CertificadoService] CertificateException no parse: ") + e.mensagem());
        throw;
    } catch (const std::exception& e) {
        m_logger.error(QStringLiteral("[CertificadoService] erro genérico no parse: ") +
                       DiagnosticoErro::texto(e));
        throw CertificateException(mensagemLeituraGenerica(), std::nullopt, DiagnosticoErro::texto(e));
    }
    m_logger.info(QStringLiteral("[CertificadoService] parse OK: subjectCn=") + info.subjectCn +
                  QStringLiteral(", validoDe=") + info.validoDe.toString(Qt::ISODate) +
                  QStringLiteral(", validoAte=") + info.validoAte.toString(Qt::ISODate));

    if (const auto recusa = recusaDoSandbox(info))
        throw CertificateException(*recusa);
    if (const auto cnpjCertificado = cnpjDoCertificado(info.subjectCn);
        cnpjCertificado && *cnpjCertificado != cnpjEmpresa)
        throw CertificateException(mensagemCnpjDiferente(*cnpjCertificado, cnpjEmpresa));

    // The key store first: if the metadata write fails afterwards, the new
    // file is stored while the metadata still describes the previous one.
    m_logger.info(QStringLiteral("[CertificadoService] salvando no secure storage..."));
    try {
        m_storage.salvarCertificado(bytes, senha, chaveDaEmpresa(empresaId));
    } catch (const std::exception& e) {
        m_logger.error(QStringLiteral("[CertificadoService] erro ao salvar secure storage: ") +
                       DiagnosticoErro::texto(e));
        throw;
    }
    m_logger.info(QStringLiteral("[CertificadoService] secure storage salvo"));

    m_logger.info(QStringLiteral("[CertificadoService] persistindo metadados no banco..."));
    try {
        const QString storageKey = chaveDaEmpresa(empresaId);
        m_metaRepo.salvarPorEmpresa(empresaId,
                                    CertificadoMetaCompanion::insert(empresaId, info.subjectCn, info.validoDe,
                                                                     info.validoAte, storageKey));
    } catch (const std::exception& e) {
        m_logger.error(QStringLiteral("[CertificadoService] erro ao persistir metadados: ") +
                       DiagnosticoErro::texto(e));
        throw;
    }
    m_logger.info(QStringLiteral("[CertificadoService] metadados persistidos"));
    return info;
}

qint64 CertificadoService::diasRestantes(const CertificadoInfo& info) const
{
    // Whole days, truncated: 30 days and 23 hours count as 30.
    return m_clock->now().msecsTo(info.validoAte) / kMsPorDia;
}

CertificadoEstado CertificadoService::estado(const std::optional<CertificadoInfo>& info) const
{
    if (!info)
        return CertificadoEstado::ausente;
    if (m_clock->now() > info->validoAte)
        return CertificadoEstado::expirado;
    return diasRestantes(*info) > kDiasDeAviso ? CertificadoEstado::valido : CertificadoEstado::expiraEmBreve;
}

std::optional<QString> CertificadoService::mensagemAlerta(const std::optional<CertificadoInfo>& info) const
{
    switch (estado(info)) {
    case CertificadoEstado::expiraEmBreve:
        return QStringLiteral("Seu certificado digital expira em ") + QString::number(diasRestantes(*info)) +
               QStringLiteral(" dias. Renove para evitar bloqueio de emissão.");
    case CertificadoEstado::expirado:
        return QStringLiteral(
            "Seu certificado digital está expirado. Renove e faça upload novamente para emitir notas.");
    case CertificadoEstado::valido:
    case CertificadoEstado::ausente:
        break;
    }
    return std::nullopt;
}

bool CertificadoService::podeEmitir(const std::optional<CertificadoInfo>& info) const
{
    const CertificadoEstado e = estado(info);
    return e == CertificadoEstado::valido || e == CertificadoEstado::expiraEmBreve;
}

QString CertificadoService::chaveDaEmpresa(qint64 empresaId)
{
    const std::optional<CertificadoMetaData> meta = m_metaRepo.obterPorEmpresa(empresaId);
    if (meta && !meta->storageKey.isEmpty())
        return meta->storageKey;
    return QStringLiteral("empresa_") + QString::number(empresaId);
}

std::optional<CertificadoService::Segredos> CertificadoService::lerSegredos(qint64 empresaId)
{
    const QString chave = chaveDaEmpresa(empresaId);
    std::optional<SecretBytes> pkcs12 = m_storage.lerCertificado(chave);
    std::optional<SecretBytes> senha = m_storage.lerSenhaUtf8(chave);
    if (!pkcs12 || !senha)
        return std::nullopt;
    return Segredos{std::move(*pkcs12), std::move(*senha)};
}

KeyMaterial CertificadoService::extrairKeyMaterial(qint64 empresaId)
{
    const std::optional<Segredos> segredos = lerSegredos(empresaId);
    if (!segredos)
        throw CertificateException(mensagemNaoEncontrado());
    m_logger.info(QStringLiteral("[CertificadoService] extraindo key material do PKCS#12..."));
    return m_parser.extrairKeyMaterial(segredos->pkcs12.view(), segredos->senhaUtf8);
}

void CertificadoService::remover(qint64 empresaId)
{
    const QString storageKey = chaveDaEmpresa(empresaId);
    m_storage.removerCertificado(storageKey);
    m_metaRepo.removerPorEmpresa(empresaId);
}

std::optional<QString> CertificadoService::cnpjDoCertificado(const QString& subjectCn)
{
    constexpr qsizetype kDigitos = 14;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < subjectCn.size(); ++i) {
        const QChar c = subjectCn.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            inicio = i + 1;
            continue;
        }
        if (i - inicio + 1 == kDigitos)
            return subjectCn.mid(inicio, kDigitos);
    }
    // An alphanumeric CNPJ cannot be told from the company's name by its
    // characters, so only the ICP-Brasil form "NAME:CNPJ" yields one: the text
    // after the last colon, when it is a CNPJ with letters.
    const QString aposDoisPontos = subjectCn.mid(subjectCn.lastIndexOf(QLatin1Char(':')) + 1).trimmed();
    static const QRegularExpression alfanumerico(QStringLiteral("^[0-9A-Z]{12}[0-9]{2}$"));
    if (subjectCn.contains(QLatin1Char(':')) && alfanumerico.match(aposDoisPontos).hasMatch())
        return aposDoisPontos;
    return std::nullopt;
}

CertificadoInfo CertificadoService::infoDe(const CertificadoMetaData& meta)
{
    return CertificadoInfo{meta.subjectCn, meta.validoDe, meta.validoAte};
}
