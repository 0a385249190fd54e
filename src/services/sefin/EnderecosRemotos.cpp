/*
 * Tells which service addresses this process uses and which environment variables replace them.
 * The environment is read anew on each call and nothing is cached. Both usaSimulador and the
 * closing note of descricao depend on the list built by substituicoes.
 */
#include "services/sefin/EnderecosRemotos.h"

#include "services/cnpj/CnpjWsClient.h"
#include "services/sefin/SefinClient.h"

namespace EnderecosRemotos {
QList<Substituicao> substituicoes()
{
    QList<Substituicao> lista;
    // An override variable left out of this list would go unnoticed by usaSimulador.
    for (const char* variavel : {SefinClient::variavelUrlProducao, SefinClient::variavelUrlHomologacao,
                                 SefinClient::variavelCaExtra, CnpjWsClient::variavelBaseUrl}) {
        const QString valor = qEnvironmentVariable(variavel);
        if (!valor.isEmpty())
            lista.append({QString::fromLatin1(variavel), valor});
    }
    return lista;
}

bool usaSimulador()
{
    // The extra CA file counts too, even when no address is replaced.
    return !substituicoes().isEmpty();
}

QString descricao()
{
    QString texto = QStringLiteral("Endereços em uso: API nacional (Produção) ") +
                    SefinClient::baseUrlPara(1) + QStringLiteral("; API nacional (Homologação) ") +
                    SefinClient::baseUrlPara(2) + QStringLiteral("; consulta de CNPJ ") +
                    CnpjWsClient().baseUrl();
    const QString ca = qEnvironmentVariable(SefinClient::variavelCaExtra);
    if (!ca.isEmpty())
        texto += QStringLiteral("; certificados confiáveis adicionais em ") + ca;
    if (usaSimulador())
        texto += QStringLiteral(" (endereços substituídos por variáveis FISCORA_*: não é a API real)");
    return texto + QLatin1Char('.');
}
} // namespace EnderecosRemotos
