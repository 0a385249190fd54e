// What the issuing workflows do when the national API's answer is lost or
// ambiguous, against the scripted double: the note is written ahead
// (Enviando), the API is asked by DPS id before anything is sent again, our
// own NFS-e is adopted instead of a second one, and a cancellation the API
// registered always ends Cancelada. The same roads against the simulator,
// with the program killed on the way, are in the integration tests.

#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/sefin/SefinHttpException.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/ReconciliacaoService.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SefinApiFake.h"
#include "support/Wait.h"
#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/pages/notas/NotasListController.h"

#include <QFile>
#include <algorithm>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Registered while globals are initialised, so its set-up runs before the first test. googletest
// owns the object; the constant exists only to make the call happen and must not be deleted.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kChave = QStringLiteral("35503082123456780001950000000000004226120000000011");
const QString kMotivo = S("Valor do serviço informado com erro");

// A file that cannot be opened reads as an empty string, so the comparison in the test fails
// instead of the helper.
QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Takes the id from the DPS that was really sent, so the tests need not know how the program
// builds it. Without a match the result is empty.
QString idDe(const QString& dps)
{
    static const QRegularExpression re(QStringLiteral("Id=\"(DPS[0-9A-Z]+)\""));
    return re.match(dps).captured(1);
}

// Gives the number as the text found in the XML, so callers compare it with "1" or "2" and not
// with an integer.
QString nDpsDe(const QString& dps)
{
    static const QRegularExpression re(QStringLiteral("<nDPS>(\\d+)</nDPS>"));
    return re.match(dps).captured(1);
}

// An NFS-e as the API would make it from this signed DPS (trimmed to what the
// program reads): its key, number, processing instant, the DPS itself and the
// final figures.
QString nfseDe(const QString& dps, const QString& chave, const QString& nNfse = QStringLiteral("42"))
{
    QString corpo = dps;
    // An XML declaration may stand only at the very start of a document, so it has to go before
    // the DPS is placed inside the NFS-e.
    corpo.remove(QRegularExpression(QStringLiteral("^<\\?xml[^>]*\\?>")));
    // The figures agree with each other: 2.00% of a base of 1500.00 is 30.00. The tests later look
    // for that base in cents and for this processing instant on the note.
    return QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\">"
                          "<infNFSe Id=\"NFS") +
           chave + QStringLiteral("\"><nNFSe>") + nNfse +
           QStringLiteral("</nNFSe><dhProc>2026-12-03T09:51:58-03:00</dhProc><valores><vBC>1500.00</vBC>"
                          "<pAliqAplic>2.00</pAliqAplic><vISSQN>30.00</vISSQN><vLiq>1500.00</vLiq>"
                          "</valores>") +
           corpo + QStringLiteral("</infNFSe></NFSe>");
}

// Another system's NFS-e under the same DPS id: same number, another value.
QString nfseDeOutroSistema(const QString& dps, const QString& chave)
{
    // The id and number of the DPS stay as they were, so a lookup by id still finds this NFS-e.
    // Only the service value inside tells that it is not the one we sent.
    QString outra = dps;
    outra.replace(QRegularExpression(QStringLiteral("<vServ>[^<]*</vServ>")),
                  QStringLiteral("<vServ>1.00</vServ>"));
    return nfseDe(outra, chave, QStringLiteral("7"));
}

class RecuperacaoTest : public ::testing::Test
{
protected:
    // The API issues the NFS-e of the DPS being sent, whatever it answers.
    void apiEmiteOQueRecebe(const QString& chave = kChave)
    {
        api->aoEmitir([api = api.get(), chave] {
            const QString dps = api->dpsRecebidas().last();
            api->guardarNfse(idDe(dps), chave, nfseDe(dps, chave));
        });
    }

    ReconciliacaoService reconciliacao()
    {
        // Works on the scenario's own notes, files and fake API, so it finds whatever the emission
        // or cancellation before it left open.
        return ReconciliacaoService(c.notas, c.empresas, api, c.arquivos, c.atividades, &c.numeros,
                                    Clock::system(), c.log);
    }

    // Must stay declared before c: members are initialised in the order of declaration, and the
    // scenario is built from this pointer.
    std::shared_ptr<SefinApiFake> api = std::make_shared<SefinApiFake>();
    CenarioWorkflow c{api};
};

TEST_F(RecuperacaoTest, LostAnswerOfAnAcceptedDpsIsAdoptedNotSentAgain)
{
    struct Caso
    {
        const char* nome;
        RespostaEmissao resposta;
    };
    const Caso casos[] = {
        {"tempo esgotado", RespostaEmissao::semResposta()},
        {"500 com erros",
         [] {
             // Starts as an ordinary refusal with an error code and is then marked uncertain. The
             // case shows that errors in the answer do not settle the matter when the outcome is
             // in doubt.
             RespostaEmissao r = RespostaEmissao::rejeitada(QStringList{QStringLiteral("E001")});
             r.resultado->desfechoIncerto = true;
             return r;
         }()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case has its own fake and scenario, so the note is again number 1 and the counts of
        // sent DPS start from zero.
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        // The callback is kept by the fake itself, so it captures a plain pointer; a shared_ptr
        // here would make the fake own itself and never be freed.
        dupla->aoEmitir([d = dupla.get()] {
            const QString dps = d->dpsRecebidas().last();
            d->guardarNfse(idDe(dps), kChave, nfseDe(dps, kChave));
        });
        // The callback stores the NFS-e while the scripted answer hides it, which is how an
        // accepted DPS with a lost answer is played.
        dupla->roteiroEmissao({caso.resposta});

        const EmissaoOutput out = cenario.emissao.emitir(cenario.entrada());

        ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(out.chaveAcesso, kChave);
        EXPECT_EQ(out.numeroNfse, QStringLiteral("42"));
        // One DPS sent is the proof of adoption: the key and number checked above came from asking
        // the API. It is an ASSERT because first() is used below.
        ASSERT_EQ(dupla->dpsRecebidas().size(), 1);
        const Nota n = cenario.nota(1);
        EXPECT_EQ(n.status, NotaStatus::Autorizada);
        EXPECT_EQ(n.numeroDps, 1);
        EXPECT_EQ(n.idDps, idDe(dupla->dpsRecebidas().first()));
        // The issuing time is the dhProc of the recovered NFS-e, not the moment the program
        // learned of it.
        EXPECT_EQ(n.emitidaEm,
                  QDateTime::fromString(QStringLiteral("2026-12-03T09:51:58-03:00"), Qt::ISODate));
        // Amounts are kept in cents, so the vBC of 1500.00 becomes 150000.
        EXPECT_EQ(n.baseIssCentavos, 150000);
        ASSERT_TRUE(n.xmlNfsePath && n.xmlDpsPath);
        EXPECT_TRUE(lerArquivo(*n.xmlNfsePath).contains(kChave));
        EXPECT_EQ(lerArquivo(*n.xmlDpsPath), dupla->dpsRecebidas().first());
        // The counter stands at 1, the number this note used, so the recovery took no further
        // number.
        EXPECT_EQ(cenario.contador(), 1);
    }
}

// The send timed out and the API said it held nothing; the NFS-e appeared
// later. Sending the note again finds it first: no second DPS goes out.
TEST_F(RecuperacaoTest, LateNfseIsFoundBeforeTheNoteIsSentAgain)
{
    // Nothing is stored in the fake yet, so the query after the lost answer finds no NFS-e and the
    // note is closed as Rejeitada. Had the query failed as well, it would have stayed Enviando.
    api->roteiroEmissao({RespostaEmissao::semResposta()});
    ASSERT_FALSE(c.emissao.emitir(c.entrada()).sucesso);
    ASSERT_EQ(c.nota(1).status, NotaStatus::Rejeitada);
    const QString dps = api->dpsRecebidas().value(0);
    api->guardarNfse(idDe(dps), kChave, nfseDe(dps, kChave));

    EmissaoInput again = c.entrada();
    // With the id set, the same note is sent again; without it emitir would start a new one.
    again.notaId = 1;
    const EmissaoOutput out = c.emissao.emitir(again);

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    // Still one: no answer is scripted for a second send, because the NFS-e stored meanwhile must
    // be found first.
    EXPECT_EQ(api->dpsRecebidas().size(), 1);
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
    EXPECT_EQ(c.nota(1).chaveAcesso, kChave);
}

TEST_F(RecuperacaoTest, NumberUsedByAnotherSystemIsRenumberedNotAdopted)
{
    // The API answers E0014 and holds an NFS-e under our DPS id, but for
    // another service: ours was never issued.
    api->aoEmitir([api = api.get()] {
        // Stores the other system's NFS-e only for number 1. The DPS renumbered to 2 meets a free
        // number and goes by its scripted answer.
        const QString dps = api->dpsRecebidas().last();
        if (nDpsDe(dps) == QLatin1String("1"))
            api->guardarNfse(idDe(dps), kChave, nfseDeOutroSistema(dps, kChave));
    });
    // One answer for each send: the first DPS is refused as a duplicate, the second accepted under
    // a key that differs from kChave in its ending. The key on the note thus shows which NFS-e it
    // took.
    api->roteiroEmissao({RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0014")}),
                         RespostaEmissao::autorizada(QString(), kChave.left(48) + QStringLiteral("99"))});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    const QStringList dps = api->dpsRecebidas();
    ASSERT_EQ(dps.size(), 2);
    // Number 1 belongs to the other system, so the note moves on to 2. The DPS id changes with the
    // number, and the note must keep the new one.
    EXPECT_EQ(nDpsDe(dps[1]), QStringLiteral("2"));
    EXPECT_EQ(c.nota(1).numeroDps, 2);
    EXPECT_EQ(c.nota(1).chaveAcesso, QString(kChave.left(48) + QStringLiteral("99")));
    EXPECT_EQ(c.nota(1).idDps, idDe(dps[1]));
}

TEST_F(RecuperacaoTest, UnreachableApiLeavesTheNoteEnviandoAndNothingIsSentUntilItAnswers)
{
    // The queries fail as well as the send, so the program can learn neither that the note was
    // issued nor that it was not.
    api->consultasFalham(true);
    api->roteiroEmissao({RespostaEmissao::semResposta()});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    EXPECT_FALSE(out.sucesso);
    // Two messages in this order: what happened to the send, then that the API could not be asked
    // about it.
    EXPECT_EQ(out.erros, (QStringList{SefinService::mensagemErroComunicacao(),
                                      ReconciliacaoService::mensagemSemResposta()}));
    EXPECT_EQ(c.nota(1).status, NotaStatus::Enviando);
    ASSERT_TRUE(c.nota(1).xmlDpsPath);
    // The DPS on disk is exactly what went out, so the note can still be compared with an NFS-e
    // found later.
    EXPECT_EQ(lerArquivo(*c.nota(1).xmlDpsPath), api->dpsRecebidas().value(0));

    // Sending again while the API cannot be asked sends nothing.
    EmissaoInput again = c.entrada();
    again.notaId = 1;
    const EmissaoOutput bloqueada = c.emissao.emitir(again);
    // Only the second message this time, since the query comes before the send and its failure
    // stops everything there.
    EXPECT_EQ(bloqueada.erros, QStringList{ReconciliacaoService::mensagemSemResposta()});
    EXPECT_EQ(api->dpsRecebidas().size(), 1);
    EXPECT_EQ(c.nota(1).status, NotaStatus::Enviando);

    // Once it answers that the DPS never arrived, the same number goes out again.
    api->consultasFalham(false);
    // The fake holds no NFS-e, so the query now gives a definite no and the send may go ahead;
    // this is the answer to that second send.
    api->roteiroEmissao({RespostaEmissao::autorizada(QString(), kChave)});
    const EmissaoOutput reenviada = c.emissao.emitir(again);
    ASSERT_TRUE(reenviada.sucesso) << reenviada.erros.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(api->dpsRecebidas().size(), 2);
    // The note keeps its number and so its id. A retry under a new id could leave two NFS-e for
    // one service.
    EXPECT_EQ(idDe(api->dpsRecebidas()[1]), idDe(api->dpsRecebidas()[0]));
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
}

TEST_F(RecuperacaoTest, StartUpPassSettlesEveryNoteLeftEnviando)
{
    // apiEmitiu tells whether the API holds the NFS-e, apiResponde whether it can be asked when
    // the pass runs; the other fields are what the pass must make of the two.
    struct Caso
    {
        const char* nome;
        bool apiEmitiu;
        bool apiResponde;
        qint64 status;
        DesfechoReconciliacao::Situacao situacao;
        QString mensagem;
        std::optional<QString> motivo;
    };
    using Sit = DesfechoReconciliacao::Situacao;
    // In the last case the NFS-e exists but the API is silent: no answer must not be read as "not
    // issued", so the note stays Enviando.
    const Caso casos[] = {
        {"emitida", true, true, NotaStatus::Autorizada, Sit::autorizada,
         ReconciliacaoService::mensagemRecuperada(), std::nullopt},
        {"não chegou", false, true, NotaStatus::Rejeitada, Sit::naoEmitida,
         ReconciliacaoService::mensagemNaoChegou(), ReconciliacaoService::mensagemNaoChegou()},
        {"sem resposta", true, false, NotaStatus::Enviando, Sit::semResposta,
         ReconciliacaoService::mensagemSemResposta(), std::nullopt},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        // The queries have to fail during the emission, otherwise emitir would settle the note
        // itself and leave nothing for the pass to do.
        dupla->consultasFalham(true);
        dupla->roteiroEmissao({RespostaEmissao::semResposta()});
        ASSERT_FALSE(cenario.emissao.emitir(cenario.entrada()).sucesso);
        ASSERT_EQ(cenario.nota(1).status, NotaStatus::Enviando);
        const QString dps = dupla->dpsRecebidas().value(0);
        if (caso.apiEmitiu)
            dupla->guardarNfse(idDe(dps), kChave, nfseDe(dps, kChave));
        // Switched only now, after the note was left Enviando, so that it affects the pass alone.
        dupla->consultasFalham(!caso.apiResponde);

        ReconciliacaoService r(cenario.notas, cenario.empresas, dupla, cenario.arquivos, cenario.atividades,
                               &cenario.numeros, Clock::system(), cenario.log);
        const QList<DesfechoReconciliacao> desfechos = r.reconciliarPendentes();

        ASSERT_EQ(desfechos.size(), 1);
        EXPECT_EQ(desfechos[0].situacao, caso.situacao);
        EXPECT_EQ(desfechos[0].mensagem, caso.mensagem);
        EXPECT_EQ(cenario.nota(1).status, caso.status);
        // A reason is kept only on the note that ended Rejeitada; the recovered one and the one
        // still open must have none.
        EXPECT_EQ(cenario.nota(1).motivoRejeicaoMsg, caso.motivo);
        // The pass asks and never sends: the only DPS is that of the first emission.
        EXPECT_EQ(dupla->dpsRecebidas().size(), 1);
    }
}

TEST_F(RecuperacaoTest, RejectionKeepsTheApisCodeAndMessageOnTheNote)
{
    api->roteiroEmissao(
        {RespostaEmissao::rejeitada(QList<SefinErro>{{QStringLiteral("E0312"), S("Código inválido")}})});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    // What the user reads joins code and message as "E0312: Código inválido"; the note also keeps
    // the code in a field of its own.
    EXPECT_EQ(out.erros, QStringList{S("E0312: Código inválido")});
    const Nota n = c.nota(1);
    EXPECT_EQ(n.status, NotaStatus::Rejeitada);
    EXPECT_EQ(n.motivoRejeicaoCodigo, QStringLiteral("E0312"));
    EXPECT_EQ(n.motivoRejeicaoMsg, S("E0312: Código inválido"));
}

TEST_F(RecuperacaoTest, LockedKeyStoreIsAnsweredWithItsOwnMessageAndLeavesNoDraft)
{
    const QString bloqueado = S("O chaveiro está bloqueado. Desbloqueie-o e tente de novo.");
    c.chaveiro->setFalha(bloqueado);

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    EXPECT_FALSE(out.sucesso);
    EXPECT_EQ(out.erros, QStringList{bloqueado});
    // The key store fails before a note is made, so there is no id to return, no row left behind
    // and no DPS sent.
    EXPECT_EQ(out.notaId, std::nullopt);
    c.chaveiro->setFalha(std::nullopt);
    EXPECT_EQ(c.contarNotas(), 0);
    EXPECT_TRUE(api->dpsRecebidas().isEmpty());
}

// Which transport failures leave the fate of a request open: those are the
// ones after which the API is asked before anything is sent again.
TEST(EnvioIncerto, OnlyFailuresAfterTheRequestMayHaveReachedTheApiAreUncertain)
{
    using Tipo = SefinHttpException::Tipo;
    // These cases depend on the status alone, so the rest of the answer is left empty.
    const auto resposta = [](long status) { return SefinHttpResposta{status, {}, {}}; };
    struct Caso
    {
        const char* nome;
        SefinHttpException erro;
        bool incerto;
    };
    // The line runs where the request may have reached the API. A connection error can fall on
    // either side, so its last argument says whether the request had gone out. With an answer in
    // hand the status decides: 400 is a definite refusal, 503 leaves the outcome open.
    const Caso casos[] = {
        {"sem conexão no prazo", SefinHttpException(Tipo::connectionTimeout, S("x")), false},
        {"certificado recusado", SefinHttpException(Tipo::badCertificate, S("x")), false},
        {"conexão recusada antes do pedido",
         SefinHttpException(Tipo::connectionError, S("x"), std::nullopt, std::nullopt, false), false},
        {"conexão caiu depois do pedido",
         SefinHttpException(Tipo::connectionError, S("x"), std::nullopt, std::nullopt, true), true},
        {"envio interrompido", SefinHttpException(Tipo::sendTimeout, S("x")), true},
        {"resposta não chegou no prazo", SefinHttpException(Tipo::receiveTimeout, S("x")), true},
        {"400", SefinHttpException(Tipo::badResponse, S("x"), std::nullopt, resposta(400)), false},
        {"503", SefinHttpException(Tipo::badResponse, S("x"), std::nullopt, resposta(503)), true},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(caso.erro.podeTerSidoProcessado(), caso.incerto) << caso.nome;
}

// Starts each test with note 1 already Autorizada under kChave, the state a cancellation needs. A
// failed ASSERT in SetUp keeps the test body from running.
class CancelamentoRecuperadoTest : public RecuperacaoTest
{
protected:
    void SetUp() override
    {
        api->roteiroEmissao({RespostaEmissao::autorizada(QString(), kChave)});
        ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);
    }

    // Reads the newest event of note 1 from the repository at each call, so it has to be called
    // again after a step that may change it.
    std::optional<NotaEvento> evento()
    {
        const QList<NotaEvento> eventos = c.notas.eventos(1);
        return eventos.isEmpty() ? std::nullopt : std::optional(eventos.last());
    }

    // Static so that the lambda that builds a case, which captures nothing, can call it.
    static QString eventoXml() { return QStringLiteral("<evento><infEvento Id=\"EVT1\"/></evento>"); }
};

TEST_F(CancelamentoRecuperadoTest, RegisteredEventEndsCancelada)
{
    struct Caso
    {
        const char* nome;
        RespostaCancelamento resposta;
    };
    // The API holds the event in all three cases, but only the first answer brings its XML. In the
    // other two the program must fetch it, and the outcome has to be the same.
    const Caso casos[] = {
        {"aceito",
         [] {
             RespostaCancelamento r = RespostaCancelamento::aceita();
             r.resultado->xmlEvento = eventoXml();
             return r;
         }()},
        {"resposta perdida", RespostaCancelamento::semResposta()},
        {"E0840 já registrado",
         RespostaCancelamento::recusada({{QStringLiteral("E0840"), S("Evento já registrado")}})},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        // The note issued in SetUp belongs to the fixture's scenario. This case has its own, so a
        // note must be issued here before it can be cancelled.
        dupla->roteiroEmissao({RespostaEmissao::autorizada(QString(), kChave)});
        ASSERT_TRUE(cenario.emissao.emitir(cenario.entrada()).sucesso);
        dupla->guardarEvento(kChave, eventoXml());
        dupla->roteiroCancelamento({caso.resposta});

        const CancelamentoResult r = cenario.cancelamento.cancelar(kMotivo, 1);

        EXPECT_EQ(r, (CancelamentoResult{true, {}}));
        EXPECT_EQ(cenario.nota(1).status, NotaStatus::Cancelada);
        const QList<NotaEvento> eventos = cenario.notas.eventos(1);
        ASSERT_EQ(eventos.size(), 1);
        EXPECT_EQ(eventos[0].status, EventoStatus::Registrado);
        EXPECT_EQ(eventos[0].tipo, TipoEvento::Cancelamento);
        EXPECT_EQ(eventos[0].justificativa, kMotivo);
        ASSERT_TRUE(eventos[0].xmlEventoPath);
        // The stored file equals the API's event whether it came with the answer or from a later
        // query.
        EXPECT_EQ(lerArquivo(*eventos[0].xmlEventoPath), eventoXml());
    }
}

TEST_F(CancelamentoRecuperadoTest, LostAnswerStaysPendingUntilTheApiCanBeAsked)
{
    // Set after SetUp has issued the note, so only the cancellation meets an API that cannot be
    // asked.
    api->consultasFalham(true);
    api->roteiroCancelamento({RespostaCancelamento::semResposta()});

    const CancelamentoResult r = c.cancelamento.cancelar(kMotivo, 1);

    EXPECT_FALSE(r.sucesso);
    // The message about the open outcome is the second in the list. value() gives an empty string
    // when it is absent, so the check fails without reading past the end.
    EXPECT_EQ(r.mensagens.value(1), ReconciliacaoService::mensagemCancelamentoSemResposta());
    // The doubt is recorded on the event, not on the note: until the API confirms, the NFS-e still
    // counts as valid and the event waits as Pendente.
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
    ASSERT_TRUE(evento());
    EXPECT_EQ(evento()->status, EventoStatus::Pendente);

    // The API registered it after all; the start-up pass finds it.
    api->consultasFalham(false);
    api->guardarEvento(kChave, eventoXml());
    // The same pass that settles notes left Enviando also takes up pending events, and reports
    // this one as cancelada.
    const QList<DesfechoReconciliacao> desfechos = reconciliacao().reconciliarPendentes();

    ASSERT_EQ(desfechos.size(), 1);
    EXPECT_EQ(desfechos[0].situacao, DesfechoReconciliacao::Situacao::cancelada);
    EXPECT_EQ(c.nota(1).status, NotaStatus::Cancelada);
    EXPECT_EQ(evento()->status, EventoStatus::Registrado);
    // The cancellation went out once; the later confirmation came from a query.
    EXPECT_EQ(api->cancelamentosRecebidos().size(), 1);
}

TEST_F(CancelamentoRecuperadoTest, RefusalClosesTheEventAndKeepsTheNoteAutorizada)
{
    // The code is the same E0840 as in the case that ends Cancelada, but here the fake holds no
    // event and the message speaks of an expired deadline. The code alone must not turn the note
    // into Cancelada.
    api->roteiroCancelamento(
        {RespostaCancelamento::recusada({{QStringLiteral("E0840"), S("Prazo de cancelamento expirado")}})});

    const CancelamentoResult r = c.cancelamento.cancelar(kMotivo, 1);

    // Unlike a refused emission, the message is shown without its code, which is kept on the
    // event.
    EXPECT_EQ(r, (CancelamentoResult{false, {S("Prazo de cancelamento expirado")}}));
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
    ASSERT_TRUE(evento());
    EXPECT_EQ(evento()->status, EventoStatus::Recusado);
    EXPECT_EQ(evento()->codigoResposta, QStringLiteral("E0840"));
    // A refused event is closed, so the start-up pass has nothing left to ask about.
    EXPECT_TRUE(reconciliacao().reconciliarPendentes().isEmpty());
}

} // namespace

// A note left Enviando is settled by the screen that shows it: the list as
// it lists the note, the detail as it opens it. Each tells what it found and
// shows the note as it now stands.
TEST_F(RecuperacaoTest, ScreensThatShowANoteLeftEnviandoSettleIt)
{
    api->consultasFalham(true);
    // Two lost answers for two separate notes, one for each screen to settle.
    api->roteiroEmissao({RespostaEmissao::semResposta(), RespostaEmissao::semResposta()});
    ASSERT_FALSE(c.emissao.emitir(c.entrada()).sucesso);
    ASSERT_FALSE(c.emissao.emitir(c.entrada()).sucesso);
    ASSERT_EQ(c.nota(1).status, NotaStatus::Enviando);
    ASSERT_EQ(c.nota(2).status, NotaStatus::Enviando);
    // The API issued the first; the second never reached it.
    const QString primeira = api->dpsRecebidas().value(0);
    api->guardarNfse(idDe(primeira), kChave, nfseDe(primeira, kChave));
    api->consultasFalham(false);
    auto conferencia = std::make_shared<ReconciliacaoService>(c.notas, c.empresas, api, c.arquivos,
                                                              c.atividades, &c.numeros, Clock::system(), c.log);

    // The detail opens note 2 before the list exists; otherwise the list could settle both notes
    // and leave the detail nothing to find. The null arguments are collaborators this path does
    // without.
    NotaDetalheController detalhe(std::make_shared<NotaRepo>(c.db), nullptr, nullptr, nullptr, 2);
    detalhe.conferirCom(conferencia);
    QString achado;
    // Connected before carregar(), so the signal cannot be missed.
    QObject::connect(&detalhe, &NotaDetalheController::conferida, [&](const QString& m) { achado = m; });
    detalhe.carregar();
    ASSERT_TRUE(waitUntil([&] { return !achado.isEmpty(); }));
    EXPECT_EQ(achado, ReconciliacaoService::mensagemNaoChegou());
    // A separate wait, since the message and the reloaded note need not come together. The note
    // may still be null until it has loaded.
    EXPECT_TRUE(waitUntil([&] {
        return detalhe.nota.get() && detalhe.nota.get()->status == NotaStatus::Rejeitada;
    })) << "the detail shows the note as it now stands";

    NotasListController lista(std::make_shared<NotaRepo>(c.db), std::make_shared<EmpresaRepo>(c.db));
    lista.conferirCom(conferencia);
    QStringList mensagens;
    // Adds to the list instead of replacing it, so a second report seen by the time of the check
    // would break the exact comparison.
    QObject::connect(&lista, &NotasListController::notasConferidas,
                     [&](const QStringList& m) { mensagens += m; });
    // No load is called here: the list looks up its notes and has them checked on its own.
    ASSERT_TRUE(waitUntil([&] { return !mensagens.isEmpty(); }));
    EXPECT_EQ(mensagens, QStringList{S("Nota #1: ") + ReconciliacaoService::mensagemRecuperada()})
        << "only the note still Enviando is asked about";
    EXPECT_TRUE(waitUntil([&] {
        const QList<NotaComTomador> linhas = lista.notas.get();
        // Looks for the note by its id because the order of the rows is not what is tested.
        return std::any_of(linhas.cbegin(), linhas.cend(), [](const NotaComTomador& l) {
            return l.nota.id == 1 && l.nota.status == NotaStatus::Autorizada;
        });
    })) << "the list reloads with the recovered NFS-e";
    EXPECT_EQ(c.nota(1).chaveAcesso, kChave);
    EXPECT_EQ(api->dpsRecebidas().size(), 2) << "nothing was sent again";
}
