#include "support/EnderecosDeTeste.h"

#include "services/cnpj/CnpjWsClient.h"
#include "services/sefin/SefinClient.h"

#include <QByteArray>
#include <QHash>

namespace {
const char* const kVariaveis[] = {SefinClient::variavelUrlProducao, SefinClient::variavelUrlHomologacao,
                                  SefinClient::variavelCaExtra, CnpjWsClient::variavelBaseUrl};

// Read before main, so before any test changed them.
const QHash<QByteArray, QByteArray> kIniciais = [] {
    QHash<QByteArray, QByteArray> valores;
    for (const char* v : kVariaveis)
        if (qEnvironmentVariableIsSet(v))
            valores.insert(v, qgetenv(v));
    return valores;
}();
} // namespace

namespace EnderecosDeTeste {
void restaurar(const char* variavel)
{
    const auto it = kIniciais.constFind(QByteArray(variavel));
    if (it != kIniciais.constEnd())
        qputenv(variavel, *it);
    else
        qunsetenv(variavel);
}

void restaurarTodos()
{
    for (const char* v : kVariaveis)
        restaurar(v);
}
} // namespace EnderecosDeTeste
