/*
 * Builds the scripted answers that stand for the API's replies to an emission or a cancellation.
 * An emission answer holds either a result or an exception object, and a cancellation answer
 * either a result or a function that throws. Nothing is thrown while an answer is being built.
 */
#include "support/ApiRoteirizada.h"

#include "services/sefin/SefinService.h"

RespostaEmissao RespostaEmissao::autorizada(QString xmlNfse, QString chaveAcesso, QString numeroNfse,
                                            QDateTime dataEmissao)
{
    EmissaoResult r;
    r.sucesso = true;
    r.chaveAcesso = std::move(chaveAcesso);
    r.numeroNfse = std::move(numeroNfse);
    r.dataEmissao = std::move(dataEmissao);
    r.xmlNfse = std::move(xmlNfse);
    return RespostaEmissao{r, std::nullopt};
}

RespostaEmissao RespostaEmissao::rejeitada(const QStringList& codigos)
{
    QList<SefinErro> erros;
    // Each code gets a made-up description, so "E0014" reads "Descrição de E0014", and the other
    // overload builds the answer.
    for (const QString& codigo : codigos)
        erros << SefinErro{codigo, QStringLiteral("Descrição de ") + codigo};
    return rejeitada(erros);
}

RespostaEmissao RespostaEmissao::rejeitada(QList<SefinErro> erros)
{
    EmissaoResult r;
    r.sucesso = false;
    r.erros = std::move(erros);
    return RespostaEmissao{r, std::nullopt};
}

// The result stays empty, which sets silence apart from a refusal with no errors.
RespostaEmissao RespostaEmissao::semResposta()
{
    return RespostaEmissao{std::nullopt,
                           NetworkException(SefinService::mensagemErroComunicacao(),
                                            SefinService::codigoEnvioIncerto(),
                                            QStringLiteral("Tempo de resposta esgotado após 60 s"))};
}

RespostaCancelamento RespostaCancelamento::aceita()
{
    return RespostaCancelamento{SefinCancelamentoResult{true, {}, std::nullopt}, {}, false};
}

RespostaCancelamento RespostaCancelamento::recusada(QList<SefinErro> erros)
{
    return RespostaCancelamento{SefinCancelamentoResult{false, std::move(erros), std::nullopt}, {}, false};
}

RespostaCancelamento RespostaCancelamento::semResposta()
{
    // The lambda is only stored here. lancando leaves silencio false, so it is set afterwards to
    // tell silence from other exceptions.
    RespostaCancelamento r = lancando([] {
        throw NetworkException(SefinService::mensagemErroCancelamento(), SefinService::codigoEnvioIncerto(),
                               QStringLiteral("Tempo de resposta esgotado após 60 s"));
    });
    r.silencio = true;
    return r;
}

RespostaCancelamento RespostaCancelamento::lancando(std::function<void()> lancar)
{
    return RespostaCancelamento{std::nullopt, std::move(lancar), false};
}
