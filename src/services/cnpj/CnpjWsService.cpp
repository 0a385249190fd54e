/*
 * Turns a typed CNPJ into checked registration data for the client form. The number is validated
 * before any request; the client's answer then goes to lerResposta, while its transport errors are
 * logged and translated into messages for the user. The small JSON readers at the top each either
 * return a value or throw naming the field, so lerResposta can read straight through without
 * testing results. Data comes back only when every required field and both length checks pass;
 * there is no partial result.
 */
#include "services/cnpj/CnpjWsService.h"

#include "core/errors/AppException.h"
#include "core/formatters/EnderecoMapper.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/TextoValidacao.h"
#include "services/cnpj/CnpjWsClientError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <cmath>

namespace {

QString nome()
{
    return CnpjWsClient::nomeServico();
}

// Being noreturn, it lets the readers below carry on after their type check as if the value were
// known to be good.
[[noreturn]] void campoAusente(const QString& campo)
{
    throw ValidationException(
        QStringLiteral("Campo \"") + campo + QStringLiteral("\" ausente ou inválido na resposta."), campo);
}

[[noreturn]] void campoMalFormado(const QString& campo)
{
    throw ValidationException(
        QStringLiteral("Campo \"") + campo + QStringLiteral("\" com formato inválido na resposta."), campo);
}

// Absent, null and non-string values are all refused, but an empty string passes: only the type is
// checked here.
QString texto(const QJsonObject& objeto, QLatin1String campo)
{
    const QJsonValue valor = objeto.value(campo);
    if (!valor.isString())
        campoAusente(campo);
    return valor.toString();
}

// Absent, null and "" all become nullopt, so callers have one case for "not given". A value of
// another type, such as the number 123, is still an error instead of being silently dropped.
std::optional<QString> textoOpcional(const QJsonObject& objeto, QLatin1String campo)
{
    const QJsonValue valor = objeto.value(campo);
    if (valor.isUndefined() || valor.isNull())
        return std::nullopt;
    if (!valor.isString())
        campoMalFormado(campo);
    QString lido = valor.toString();
    if (lido.isEmpty())
        return std::nullopt;
    return lido;
}

QJsonObject objeto(const QJsonObject& pai, QLatin1String campo)
{
    const QJsonValue valor = pai.value(campo);
    if (!valor.isObject())
        campoAusente(campo);
    return valor.toObject();
}

// The service sends the municipality code as a number or as a string,
// depending on the record; both mean the same code.
QString codigoIbge(const QJsonObject& cidade)
{
    const QLatin1String campo("ibge_id");
    const QJsonValue valor = cidade.value(campo);
    if (valor.isString())
        return valor.toString();
    if (!valor.isDouble())
        campoAusente(campo);
    const double numero = valor.toDouble();
    // Below 1e15 a double holds whole numbers exactly and the cast to qint64 cannot overflow, so
    // 3550308.0 becomes "3550308" with no decimal point or exponent.
    if (std::trunc(numero) == numero && std::abs(numero) < 1e15)
        return QString::number(static_cast<qint64>(numero));
    // Fractions and huge values keep their shortest exact text: 3550308.5 gives "3550308.5", nine
    // characters, which the length check in lerResposta then refuses.
    return QString::number(numero, 'g', QLocale::FloatingPointShortest);
}

} // namespace

CnpjWsService::CnpjWsService(std::shared_ptr<const CnpjWsClient> client, const AppLogger& logger)
    : m_client(std::move(client)), m_logger(logger)
{
}

CnpjWsData CnpjWsService::consultar(const QString& cnpj) const
{
    const QString digitos = CnpjValidator::sanitize(cnpj);
    // The length is tested on the sanitized text, so punctuation typed by the user does not count
    // against the 14 characters.
    if (digitos.size() != 14 || !CnpjValidator::isValid(digitos))
        throw ValidationException(QStringLiteral("CNPJ inválido"), QStringLiteral("cnpj"));
    // The public service answers for numeric CNPJs only; asking it about an
    // alphanumeric one would at best come back "not found" and blame the user.
    if (digitos != TextoValidacao::somenteDigitos(digitos))
        throw BusinessException(QStringLiteral("A consulta pública ainda não atende CNPJ alfanumérico."),
                                std::nullopt, std::nullopt,
                                QStringLiteral("Preencha os dados do tomador manualmente."));

    m_logger.info(QStringLiteral("[CnpjWsService] consultar: ") + digitos);

    CnpjWsClient::Resposta resposta;
    try {
        resposta = m_client->consultar(digitos);
    } catch (const CnpjWsClientError& erro) {
        m_logger.error(QStringLiteral("[CnpjWsService] erro na consulta do CNPJ ") + digitos,
                       erro.toString());
        // Every path through this call throws, so the empty resposta declared above never reaches
        // the check below.
        lancarErroDeTransporte(erro);
    }

    // Covers a body that was not JSON, which the client returns as a null document, and also valid
    // JSON whose top level is an array.
    if (!resposta.json.isObject())
        throw NetworkException(QStringLiteral("Resposta inesperada da ") + nome() + QStringLiteral("."),
                               std::nullopt, std::nullopt, QStringLiteral("Tente novamente em instantes."));
    return lerResposta(resposta.json.object());
}

void CnpjWsService::lancarErroDeTransporte(const CnpjWsClientError& erro)
{
    // The status is looked at before the kind, because 404 and 429 have messages of their own.
    // Without an answer the optional is empty and equals neither number, so time-outs and
    // connection failures fall through to the switch.
    const std::optional<long> status = erro.status();
    if (status == 404)
        throw BusinessException(QStringLiteral("CNPJ não encontrado na Receita Federal."), std::nullopt,
                                std::nullopt, QStringLiteral("Verifique o número digitado."));
    if (status == 429)
        throw NetworkException(QStringLiteral("Muitas consultas em pouco tempo."), std::nullopt, std::nullopt,
                               QStringLiteral("Aguarde alguns segundos e tente novamente."));
    switch (erro.tipo()) {
    case CnpjWsClientError::Tipo::tempoEsgotado:
        throw NetworkException(QStringLiteral("Tempo limite ao consultar ") + nome() + QStringLiteral("."),
                               std::nullopt, std::nullopt,
                               QStringLiteral("Verifique sua conexão e tente novamente."));
    case CnpjWsClientError::Tipo::conexao:
        throw NetworkException(QStringLiteral("Não foi possível conectar à ") + nome() + QStringLiteral("."),
                               std::nullopt, std::nullopt,
                               QStringLiteral("Verifique sua conexão com a internet."));
    // Both leave the switch for the general message below. A 500 puts "500" in the detail, while a
    // transport failure without a status leaves the detail absent.
    case CnpjWsClientError::Tipo::status:
    case CnpjWsClientError::Tipo::outro:
        break;
    }
    std::optional<QString> detalhe;
    if (status)
        detalhe = QString::number(*status);
    throw NetworkException(QStringLiteral("Erro ao consultar CNPJ."), std::nullopt, detalhe,
                           QStringLiteral("Tente novamente em instantes."));
}

CnpjWsData CnpjWsService::lerResposta(const QJsonObject& raiz)
{
    // Read in a fixed order, so that an answer missing several fields always
    // names the same one.
    CnpjWsData dados;
    dados.razaoSocial = texto(raiz, QLatin1String("razao_social"));
    const QJsonObject estabelecimento = objeto(raiz, QLatin1String("estabelecimento"));
    dados.cnpj = CnpjValidator::sanitize(texto(estabelecimento, QLatin1String("cnpj")));
    // Read here to hold its place in the order, but used only at the end, when it is joined with
    // the street name.
    const std::optional<QString> tipoLogradouro =
        textoOpcional(estabelecimento, QLatin1String("tipo_logradouro"));
    const QString logradouro = texto(estabelecimento, QLatin1String("logradouro"));
    // A missing, null or empty number ends up as "S/N", since textoOpcional returns nullopt for
    // all three.
    dados.numero = textoOpcional(estabelecimento, QLatin1String("numero")).value_or(QStringLiteral("S/N"));
    dados.complemento = textoOpcional(estabelecimento, QLatin1String("complemento"));
    dados.bairro = texto(estabelecimento, QLatin1String("bairro"));
    // Punctuation is dropped before the length is judged: "01310-100" becomes "01310100" and
    // passes with 8 digits, while "1310-100" leaves 7 and is refused below.
    dados.cep = TextoValidacao::somenteDigitos(texto(estabelecimento, QLatin1String("cep")));
    dados.email = textoOpcional(estabelecimento, QLatin1String("email"));
    dados.uf = texto(objeto(estabelecimento, QLatin1String("estado")), QLatin1String("sigla"));
    dados.codigoMunicipioIbge = codigoIbge(objeto(estabelecimento, QLatin1String("cidade")));
    dados.logradouro = EnderecoMapper::montar(logradouro, tipoLogradouro);

    // The length checks come after all the reads, so a missing field is reported in preference to
    // an incomplete CEP, and the CEP in preference to the municipality code.
    if (dados.cep.size() != 8)
        throw NetworkException(
            QStringLiteral("CEP retornado pela ") + nome() + QStringLiteral(" está incompleto."),
            std::nullopt, std::nullopt, QStringLiteral("Preencha o endereço manualmente."));
    if (dados.codigoMunicipioIbge.size() != 7)
        throw NetworkException(QStringLiteral("Código IBGE do município retornado pela ") + nome() +
                                   QStringLiteral(" está incompleto."),
                               std::nullopt, std::nullopt,
                               QStringLiteral("Preencha o código IBGE manualmente."));
    return dados;
}
