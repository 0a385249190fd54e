/*
 * Exercises the cancellation of an authorised note and the drafting of its replacement against a
 * scripted API double. A test queues the API's answer, calls cancelar or substituir through a
 * CenarioWorkflow, then compares the result with what was left behind: the stored note, the
 * requests the double recorded, the activities and the log lines. CancelamentoTest starts from a
 * note issued by the emission workflow, while CancelamentoDubleTest writes notes straight into the
 * database to reach states that emission would not give. The answer has to be queued before the
 * call that consumes it, and the log cleared before a call whose lines are compared by position or
 * as a whole.
 */
#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/CancelamentoService.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SefinApiFake.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace {

// The variable exists so that the registration runs during static initialisation, ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the environment and deletes it, so nothing here may
// do so.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

// Decodes explicitly as UTF-8 because the expected texts hold accents, a dash and an emoji, which
// a Latin-1 conversion would garble.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString amostra(const char* nome)
{
    // A failed open is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The test then carries on with an empty string, so later failures may only
    // be a consequence of this one.
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return QString::fromUtf8(f.readAll());
}

const QString kChave = QStringLiteral("15054862231305199000190000000000000225121645026250");
const QString kMotivo = S("Valor do serviço informado com erro");

CancelamentoResult ok()
{
    return CancelamentoResult{true, {}};
}
CancelamentoResult falha(const QString& m)
{
    return CancelamentoResult{false, {m}};
}

// Returns the raw text of the first element with this name. The pattern needs a start tag without
// attributes and content without child elements; entities such as &amp; stay encoded. A missing
// element gives an empty string, which looks the same as an empty element.
QString elemento(const QString& xml, const char* nome)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(nome)));
    return re.match(xml).captured(1);
}

// Empty when the event request passes the official schema and xmlsec1
// verifies its signature against the test CA.
std::string conformidade(const QString& pedido, const CertificateFactory::A1& a1)
{
    // The schema is checked first and a failure ends the check there, so the prefix of the
    // returned text tells which of the two steps refused the request.
    const std::string esquema = XsdValidator::pedRegEvento().report(pedido);
    if (!esquema.empty())
        return "schema: " + esquema;
    const XmlSignatureCheck check =
        XmlSignatureVerifier::verify(pedido, {a1.ca.pem()}, QStringLiteral("infPedReg"));
    return check.ok() ? std::string() : "xmlsec1: " + check.output.toStdString();
}

// One API implementation to run the parameterised tests against. The factory is a plain function
// pointer, so its lambda cannot capture anything; calling it once per test keeps scripts and
// recorded requests from leaking between tests.
struct Backend
{
    const char* nome;
    std::shared_ptr<ApiRoteirizada> (*criar)();
};

// Each entry added here runs all the CancelamentoTest cases once more with that implementation.
const Backend kBackends[] = {
    {"Duble", [] { return std::shared_ptr<ApiRoteirizada>(std::make_shared<SefinApiFake>()); }},
};

// An authorised note issued through the emission workflow, as the user gets one.
class CancelamentoTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Runs before each test body. GoogleTest's ASSERT macros cannot be used in a constructor, so a
    // failed emission is only recorded and notaId falls back to 0; the test body still runs.
    CancelamentoTest()
    {
        c.api->roteiroEmissao({RespostaEmissao::autorizada(amostra("nfsephp_nfse-signed-homolog_v1.00.xml"),
                                                           kChave, QStringLiteral("2"))});
        EmissaoInput in = c.entrada();
        // Retention values and a remark are filled in so that the replacement test can tell what
        // is copied to the new draft (the remark) from what is dropped (the retention).
        in.issRetido = true;
        in.aliquotaIssEscalada = 500;
        in.observacoes = S("Pedido 4521");
        const EmissaoOutput out = c.emissao.emitir(in);
        EXPECT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
        notaId = out.notaId.value_or(0);
        // Drops the emission's log lines so that tests see only those of the cancellation. The
        // activities are not cleared, which is why the emission's entry still counts in the tests
        // below.
        c.log.limpar();
    }

    // The parameter is already set when the fixture is constructed, so GetParam may be used in a
    // member initialiser. This member is ready before the constructor body uses it.
    CenarioWorkflow c{GetParam().criar()};
    qint64 notaId = 0;
};

} // namespace

// The returned name becomes the test's suffix, as in
// Api/CancelamentoTest.NoteIsCancelledInItsOwnEnvironment/Duble, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Api, CancelamentoTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_P(CancelamentoTest, AcceptedCancellationMarksTheNoteCancelada)
{
    c.api->roteiroCancelamento({RespostaCancelamento::aceita()});

    // The padding shows where trimming takes effect: the first log line quotes the reason as
    // typed, with its spaces, while the request, the XML and the activity carry it trimmed.
    EXPECT_EQ(c.cancelamento.cancelar(QStringLiteral("  ") + kMotivo + QStringLiteral("  "), notaId), ok());

    EXPECT_EQ(c.nota(notaId).status, NotaStatus::Cancelada);
    const QList<PedidoCancelamento> pedidos = c.api->cancelamentosRecebidos();
    // Asserted rather than expected, because the lines below index the list.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].ambiente, 2);
    EXPECT_EQ(pedidos[0].chaveAcesso, kChave);
    EXPECT_EQ(pedidos[0].empresaId, c.empresaId);
    EXPECT_EQ(pedidos[0].motivo, kMotivo);
    const QString& xml = pedidos[0].xmlAssinado;
    EXPECT_EQ(conformidade(xml, c.a1), "");
    EXPECT_EQ(elemento(xml, "xMotivo"), kMotivo);
    EXPECT_EQ(elemento(xml, "chNFSe"), kChave);
    EXPECT_EQ(elemento(xml, "CNPJAutor"), CenarioWorkflow::kCnpj);
    EXPECT_EQ(elemento(xml, "tpAmb"), QStringLiteral("2"));

    const QList<Atividade> atividades = c.atividadesRegistradas();
    // Entry 0 comes from the emission in the fixture and entry 1 from the cancellation.
    ASSERT_EQ(atividades.size(), 2);
    EXPECT_EQ(atividades[1],
              (Atividade{LogAcao::Cancelamento, std::nullopt, S("NFS-e #1 cancelada: ") + kMotivo}));

    // Compares the complete list of the service's lines, so an extra, missing or reordered line
    // fails too. The unsigned length is obtained by building the event again from the same inputs,
    // and the signed length from the XML the double received, so neither is hard-coded.
    EXPECT_EQ(
        c.log.comecandoCom(QStringLiteral("[CancelamentoService]")),
        (QStringList{
            S("[CancelamentoService] cancelar: notaId=1, motivo=\"  ") + kMotivo + S("  \""),
            S("[CancelamentoService] nota status=2 (Autorizada), ambiente=2"),
            S("[CancelamentoService] extraindo key material..."),
            S("[CancelamentoService] key material extraído"),
            S("[CancelamentoService] pedRegEvento montado: ") +
                QString::number(
                    c.eventoBuilder.build({kChave, 2, CenarioWorkflow::kCnpj, kMotivo, 9, 1}).size()) +
                S(" chars"),
            S("[CancelamentoService] pedRegEvento assinado: ") + QString::number(xml.size()) + S(" chars"),
            S("[CancelamentoService] marcada como cancelada (ok=true)")}));

    // Once cancelled, it cannot be cancelled again.
    EXPECT_EQ(c.cancelamento.cancelar(kMotivo, notaId),
              falha(S("Apenas notas autorizadas podem ser canceladas.")));
    // Still the one request from the first call: the second attempt was turned down by the note's
    // status before reaching the API.
    EXPECT_EQ(c.api->cancelamentosRecebidos().size(), 1);
}

TEST_P(CancelamentoTest, NoteIsCancelledInItsOwnEnvironment)
{
    // Moves the company to environment 1 after the note was issued in environment 2. The request
    // must follow the note, both in its field and in tpAmb, and not the company's current setting.
    EmpresasCompanion producao;
    producao.ambienteAtivo = qint64{1};
    c.ajustarEmpresa(producao);
    c.api->roteiroCancelamento({RespostaCancelamento::aceita()});

    EXPECT_EQ(c.cancelamento.cancelar(kMotivo, notaId), ok());

    const PedidoCancelamento pedido = c.api->cancelamentosRecebidos().value(0);
    EXPECT_EQ(pedido.ambiente, 2);
    EXPECT_EQ(elemento(pedido.xmlAssinado, "tpAmb"), QStringLiteral("2"));
}

// The cases share one note, which works only because each failure leaves it Autorizada; if one
// changed the status, the next case would be rejected before the API is called.
TEST_P(CancelamentoTest, RefusalOrSilenceOfTheApiKeepsTheNoteAutorizada)
{
    struct Caso
    {
        const char* nome;
        RespostaCancelamento resposta;
        QStringList mensagens;
    };
    // When the API lists errors, their descriptions become the messages, in order and without the
    // codes. A refusal with an empty list gets a general message instead, so the user is never
    // left with a failure that says nothing.
    const Caso casos[] = {
        {"recusa com erros",
         RespostaCancelamento::recusada({{QStringLiteral("E0840"), S("Prazo de cancelamento expirado")},
                                         {QStringLiteral("E0841"), S("NFS-e com evento vinculado")}}),
         {S("Prazo de cancelamento expirado"), S("NFS-e com evento vinculado")}},
        {"recusa sem erros",
         RespostaCancelamento::recusada({}),
         {S("Falha ao cancelar no Sistema Nacional.")}},
        {"sem resposta",
         RespostaCancelamento::semResposta(),
         {S("Erro ao cancelar NFS-e. Tempo de resposta esgotado após 60 s")}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.api->roteiroCancelamento({caso.resposta});
        EXPECT_EQ(c.cancelamento.cancelar(kMotivo, notaId), (CancelamentoResult{false, caso.mensagens}));
        EXPECT_EQ(c.nota(notaId).status, NotaStatus::Autorizada);
        EXPECT_EQ(c.atividadesRegistradas().size(), 1); // the emission only
    }
}

// Follows a replacement through its whole life: refused while the original is still authorised,
// created as a draft once it is cancelled, then authorised by the emission workflow.
TEST_P(CancelamentoTest, ReplacementIsANewDraftThatNamesTheCancelledNote)
{
    EXPECT_EQ(c.cancelamento.substituir(notaId), std::nullopt); // not cancelled yet
    c.api->roteiroCancelamento({RespostaCancelamento::aceita()});
    // The rest makes sense only if the cancellation went through, hence ASSERT.
    ASSERT_TRUE(c.cancelamento.cancelar(kMotivo, notaId).sucesso);

    const std::optional<qint64> nova = c.cancelamento.substituir(notaId);

    ASSERT_TRUE(nova.has_value());
    // Read again after substituir, so the status check further down also shows that the original
    // remains Cancelada.
    const Nota original = c.nota(notaId);
    const Nota n = c.nota(*nova);
    EXPECT_EQ(n.status, NotaStatus::Rascunho);
    EXPECT_EQ(n.notaOriginalId, notaId);
    EXPECT_EQ(n.numeroDps, original.numeroDps + 1);
    EXPECT_EQ(n.empresaId, original.empresaId);
    EXPECT_EQ(n.ambiente, original.ambiente);
    EXPECT_EQ(n.serieDps, original.serieDps);
    EXPECT_EQ(n.competencia, original.competencia);
    EXPECT_EQ(n.tomadorId, original.tomadorId);
    EXPECT_EQ(n.servicoId, original.servicoId);
    EXPECT_EQ(n.descricaoServico, original.descricaoServico);
    EXPECT_EQ(n.codigoNbs, original.codigoNbs);
    EXPECT_EQ(n.codigoTribIss, original.codigoTribIss);
    EXPECT_EQ(n.codigoMunicipioIbgePrestacao, original.codigoMunicipioIbgePrestacao);
    EXPECT_EQ(n.valorCentavos, original.valorCentavos);
    EXPECT_EQ(n.observacoes, S("Pedido 4521"));
    // Retention, key and files start over.
    EXPECT_EQ(n.issRetido, std::nullopt);
    EXPECT_EQ(n.baseIssCentavos, std::nullopt);
    EXPECT_EQ(n.aliquotaIssEscalada, std::nullopt);
    EXPECT_EQ(n.issRetidoCentavos, std::nullopt);
    EXPECT_EQ(n.valorLiquidoCentavos, std::nullopt);
    EXPECT_EQ(n.chaveAcesso, std::nullopt);
    EXPECT_EQ(n.emitidaEm, std::nullopt);
    EXPECT_EQ(n.xmlDpsPath, std::nullopt);
    EXPECT_EQ(n.danfsePdfPath, std::nullopt);
    EXPECT_EQ(original.status, NotaStatus::Cancelada);

    // A replacement's activity carries the id of the new note, whereas the cancellation's activity
    // above has no id there.
    EXPECT_EQ(c.atividadesRegistradas().last(),
              (Atividade{LogAcao::Substituicao, *nova, S("Substitui NFS-e #1 por #2")}));
    EXPECT_TRUE(
        c.log.linhas().contains(S("[CancelamentoService] substituir: nova nota 2 criada referenciando #1")));

    // The emission screen then sends the draft with its own number.
    c.api->roteiroEmissao({RespostaEmissao::autorizada(amostra("nfsephp_nfse-signed-homolog_v1.00.xml"),
                                                       kChave.left(48) + QStringLiteral("99"))});
    // Setting notaId makes the emission work on the stored draft. The scripted answer uses a key
    // ending in 99, so the two notes do not end up with the same one.
    EmissaoInput in = c.entrada();
    in.notaId = *nova;
    const EmissaoOutput out = c.emissao.emitir(in);
    EXPECT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    // The document sent carries the number reserved when the draft was created, so emission did
    // not pick another.
    EXPECT_EQ(elemento(c.api->dpsRecebidas().last(), "nDPS"), QString::number(original.numeroDps + 1));
    EXPECT_EQ(c.nota(*nova).status, NotaStatus::Autorizada);
}

// ---------------------------------------------------------------------------

namespace {

// Stores notes directly, so no emission activity or log line precedes the call under test. The
// concrete double is kept beside the scenario, which shares it, so that tests can inspect what it
// received.
class CancelamentoDubleTest : public ::testing::Test
{
protected:
    // A note stored as authorised (or in any status) without going through
    // the API.
    qint64 novaNota(qint64 status, std::optional<QString> chave = kChave, qint64 numero = 1)
    {
        NotasCompanion n =
            NotasCompanion::insert(c.empresaId, 2, QStringLiteral("2026-11"), c.tomadorId, S("Consultoria"),
                                   QStringLiteral("115021000"), QStringLiteral("010101"), 90000);
        n.status = status;
        n.chaveAcesso = chave;
        n.numeroDps = numero;
        return c.notas.inserir(n);
    }

    // Must stay declared before c: members are initialised in declaration order, and c is built
    // from this pointer.
    std::shared_ptr<SefinApiFake> api = std::make_shared<SefinApiFake>();
    CenarioWorkflow c{api};
};

} // namespace

// The note itself could be cancelled and no API answer is queued, so the reason alone must stop
// each case.
TEST_F(CancelamentoDubleTest, ReasonIsCheckedBeforeAnythingElse)
{
    const qint64 id = novaNota(NotaStatus::Autorizada);
    struct Caso
    {
        QString motivo;
        QString mensagem;
        QString linha;
    };
    const QString curto = S("Motivo muito curto. Informe no mínimo 15 caracteres.");
    // Length is measured after trimming and folding: "Catorze chars!" counts 14 despite its
    // padding, and "Erro", a run of line breaks and "na nota" become "Erro na nota", 12
    // characters. An unaccepted character is named by its full code point, so the emoji is one
    // U+1F44D and not two surrogates; the control character is shown to the user by its code, as
    // it has no visible form.
    const Caso casos[] = {
        {QString(), S("Informe o motivo do cancelamento."), S("[CancelamentoService] motivo vazio, aborta")},
        {S(" \t\n "), S("Informe o motivo do cancelamento."),
         S("[CancelamentoService] motivo vazio, aborta")},
        {S("     Catorze chars!    "), curto, S("[CancelamentoService] motivo curto: 14 < 15")},
        {QString(256, QLatin1Char('x')), S("Motivo muito longo. Máximo de 255 caracteres."),
         S("[CancelamentoService] motivo longo: 256 > 255")},
        // Line breaks fold into one space, and the folded reason is short.
        {S("Erro\n\n\n\n\n\n\n\n\n\n\n\nna nota"), curto, S("[CancelamentoService] motivo curto: 12 < 15")},
        {S("Nota emitida em duplicidade — cancelar"),
         S("O motivo contém um caractere que o Sistema Nacional não aceita: \"—\". Use apenas letras, "
           "números e a "
           "pontuação comum."),
         S("[CancelamentoService] motivo com caractere não aceito: U+2014")},
        {S("Cliente desistiu do serviço 👍"),
         S("O motivo contém um caractere que o Sistema Nacional não aceita: \"👍\". Use apenas letras, "
           "números e a "
           "pontuação comum."),
         S("[CancelamentoService] motivo com caractere não aceito: U+1F44D")},
        {S("Cliente desistiu\x07 do serviço"),
         S("O motivo contém um caractere que o Sistema Nacional não aceita: U+0007. Use apenas letras, "
           "números e a "
           "pontuação comum."),
         S("[CancelamentoService] motivo com caractere não aceito: U+0007")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.motivo.toStdString());
        // Cleared per case so that positions 0 and 1 belong to this call.
        c.log.limpar();
        EXPECT_EQ(c.cancelamento.cancelar(caso.motivo, id), falha(caso.mensagem));
        // Position 0 is the opening line that quotes the call. A total of two lines shows that the
        // call stopped right after the reason was rejected, without looking up the note.
        EXPECT_EQ(c.log.linhas().value(1), caso.linha);
        EXPECT_EQ(c.log.linhas().size(), 2);
    }
    EXPECT_TRUE(api->cancelamentosRecebidos().isEmpty());
    EXPECT_EQ(c.nota(id).status, NotaStatus::Autorizada);
}

TEST_F(CancelamentoDubleTest, AcceptedReasonsReachTheEventAsTheLayoutAllows)
{
    struct Caso
    {
        QString digitado;
        // Empty means that the reason must be refused.
        QString enviado;
    };
    // Both limits are inclusive: "Quinze letras!!" has exactly 15 characters and the next reason
    // 255. A run of whitespace holding a tab or line break folds into one space, together with the
    // spaces next to it, but repeated plain spaces inside the text are kept. The non-breaking
    // space and the ½ sign pass; only the dash causes the refusal.
    const Caso casos[] = {
        {S("Quinze letras!!"), S("Quinze letras!!")},
        {QString(255, QLatin1Char('y')), QString(255, QLatin1Char('y'))},
        {S("   Serviço não prestado ao cliente   "), S("Serviço não prestado ao cliente")},
        {S("Valor  errado   na nota"), S("Valor  errado   na nota")},
        {S("Erro na emissão\ndo valor"), S("Erro na emissão do valor")},
        {S("Valor errado\r\n\r\n   corrigir depois"), S("Valor errado corrigir depois")},
        {S("Tomador\terrado na nota"), S("Tomador errado na nota")},
        {S("Cobrança\u00A0indevida — não"), QString()}, // refused: the dash
        {S("Cobrança\u00A0indevida, ½ valor"), S("Cobrança\u00A0indevida, ½ valor")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.digitado.toStdString());
        // A new scenario per case, because an accepted cancellation leaves the note Cancelada and
        // it could not be cancelled a second time.
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        NotasCompanion n = NotasCompanion::insert(
            cenario.empresaId, 2, QStringLiteral("2026-11"), cenario.tomadorId, S("Consultoria"),
            QStringLiteral("115021000"), QStringLiteral("010101"), 90000);
        n.status = qint64{NotaStatus::Autorizada};
        n.chaveAcesso = std::optional<QString>(kChave);
        const qint64 id = cenario.notas.inserir(n);
        dupla->roteiroCancelamento({RespostaCancelamento::aceita()});

        const CancelamentoResult r = cenario.cancelamento.cancelar(caso.digitado, id);

        if (caso.enviado.isEmpty()) {
            EXPECT_FALSE(r.sucesso);
            EXPECT_TRUE(dupla->cancelamentosRecebidos().isEmpty());
            continue;
        }
        EXPECT_EQ(r, ok());
        const PedidoCancelamento pedido = dupla->cancelamentosRecebidos().value(0);
        EXPECT_EQ(pedido.motivo, caso.enviado);
        // elemento does not decode entities, so the expected text is escaped the same way before
        // comparing.
        EXPECT_EQ(elemento(pedido.xmlAssinado, "xMotivo"), caso.enviado.toHtmlEscaped());
        EXPECT_EQ(conformidade(pedido.xmlAssinado, cenario.a1), "");
        // Index 0 here, since the note was inserted directly and no emission was recorded before
        // it.
        EXPECT_EQ(cenario.atividadesRegistradas().value(0).detalhe, S("NFS-e #1 cancelada: ") + caso.enviado);
    }
}

TEST_F(CancelamentoDubleTest, NoteCompanyAndCertificateAreChecked)
{
    // One note for each way of failing, all in the same database, with different numbers and keys.
    const qint64 rascunho = novaNota(NotaStatus::Rascunho, std::nullopt, 1);
    const qint64 cancelada = novaNota(NotaStatus::Cancelada, kChave.left(49) + QLatin1Char('1'), 2);
    const qint64 semChave = novaNota(NotaStatus::Autorizada, std::nullopt, 3);
    // A key that is present but empty must be treated like an absent one.
    const qint64 chaveVazia = novaNota(NotaStatus::Autorizada, QString(), 4);
    const qint64 orfa = novaNota(NotaStatus::Autorizada, kChave.left(49) + QLatin1Char('2'), 5);
    // With enforcement off, SQLite accepts the update below, which points the note at a company
    // that does not exist.
    c.db.customStatement(QStringLiteral("PRAGMA foreign_keys = OFF"));
    c.db.customStatement(QStringLiteral("UPDATE notas SET empresa_id = 99 WHERE id = ?"), {orfa});

    struct Caso
    {
        qint64 id;
        QString mensagem;
        QString linha;
    };
    // A draft and a cancelled note give the user the same message; only the log tells them apart,
    // by the status found (0 or 4) against the required 2.
    const Caso casos[] = {
        {999, S("Nota não encontrada."), S("[CancelamentoService] nota não encontrada: 999")},
        {rascunho, S("Apenas notas autorizadas podem ser canceladas."),
         S("[CancelamentoService] rejeitado: status 0 != 2")},
        {cancelada, S("Apenas notas autorizadas podem ser canceladas."),
         S("[CancelamentoService] rejeitado: status 4 != 2")},
        {semChave, S("Nota sem chave de acesso."), S("[CancelamentoService] nota sem chave de acesso")},
        {chaveVazia, S("Nota sem chave de acesso."), S("[CancelamentoService] nota sem chave de acesso")},
        {orfa, S("Nenhuma empresa cadastrada."), S("[CancelamentoService] nenhuma empresa cadastrada")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.id);
        c.log.limpar();
        EXPECT_EQ(c.cancelamento.cancelar(kMotivo, caso.id), falha(caso.mensagem));
        // Checks only the last line, because the later a check fails, the more lines may come
        // before it.
        EXPECT_EQ(c.log.linhas().last(), caso.linha);
    }
    EXPECT_TRUE(api->cancelamentosRecebidos().isEmpty());
}

// Whatever goes wrong while the request is prepared or sent, cancelar must answer with a message
// and not let the exception out, and the note must stay authorised with no activity recorded.
TEST_F(CancelamentoDubleTest, FailuresInsideTheRequestBecomeMessages)
{
    struct Caso
    {
        const char* nome;
        // May be empty, for failures that come from the API; calling an empty std::function
        // throws, so it is tested before use.
        std::function<void(CenarioWorkflow&)> preparar;
        // Absent when the failure has to happen before the API is called, so nothing needs to be
        // queued.
        std::optional<RespostaCancelamento> resposta;
        QString mensagem;
        QString linha; // the beginning of the log line that names the failure
    };
    const QString semCertificado = S("Certificado não encontrado no armazenamento seguro.");
    const QString assinatura = S("Falha ao assinar o pedido de evento. Verifique o certificado digital.");
    const Caso casos[] = {
        {"certificado fora do chaveiro",
         [](CenarioWorkflow& k) {
             k.chaveiro->remove(SecureStorageService::chaveBytes(QStringLiteral("empresa_1")));
         },
         std::nullopt, semCertificado,
         S("[CancelamentoService] CertificateException: ") + semCertificado + S(" (detail=)")},
        {"senha errada",
         [](CenarioWorkflow& k) {
             // Replaces the stored password so that the certificate is found but its PKCS#12
             // cannot be opened.
             k.chaveiro->write(SecureStorageService::chaveSenha(QStringLiteral("empresa_1")),
                               QStringLiteral("x"));
         },
         std::nullopt, S("Falha ao extrair material criptográfico do PKCS#12."),
         S("[CancelamentoService] CertificateException: Falha ao extrair material criptográfico do "
           "PKCS#12.")},
        {"chaveiro bloqueado",
         [](CenarioWorkflow& k) { k.chaveiro->setFalha(S("O chaveiro está bloqueado.")); }, std::nullopt,
         S("O chaveiro está bloqueado."),
         S("[CancelamentoService] SecureStoreException: O chaveiro está bloqueado.")},
        {"transporte sem certificado",
         {},
         RespostaCancelamento::lancando(
             [] { throw CertificateException(SefinService::mensagemCertificadoNaoEncontrado()); }),
         SefinService::mensagemCertificadoNaoEncontrado(),
         S("[CancelamentoService] CertificateException: ") +
             SefinService::mensagemCertificadoNaoEncontrado() + S(" (detail=)")},
        {"assinatura recusada",
         {},
         RespostaCancelamento::lancando(
             [assinatura] { throw SefinException(assinatura, std::nullopt, S("xmlsec")); }),
         assinatura,
         S("[CancelamentoService] SefinException: ") + assinatura + S(" (detail=xmlsec)")},
        {"erro inesperado do transporte",
         {},
         RespostaCancelamento::lancando([] {
             // An empty detail still appears in the log line, as "(detail=)".
             throw NetworkException(SefinService::mensagemErroInesperadoCancelamento(), std::nullopt,
                                    QString());
         }),
         SefinService::mensagemErroInesperadoCancelamento(),
         S("[CancelamentoService] NetworkException: Erro inesperado ao cancelar NFS-e. (detail=)")},
        {"outro erro",
         {},
         RespostaCancelamento::lancando([] { throw std::runtime_error("boom"); }),
         S("Erro inesperado: boom"),
         S("[CancelamentoService] erro inesperado: boom (std::runtime_error)")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto dupla = std::make_shared<SefinApiFake>();
        CenarioWorkflow cenario(dupla);
        NotasCompanion n = NotasCompanion::insert(
            cenario.empresaId, 2, QStringLiteral("2026-11"), cenario.tomadorId, S("Consultoria"),
            QStringLiteral("115021000"), QStringLiteral("010101"), 90000);
        n.status = qint64{NotaStatus::Autorizada};
        n.chaveAcesso = std::optional<QString>(kChave);
        const qint64 id = cenario.notas.inserir(n);
        if (caso.preparar)
            caso.preparar(cenario);
        if (caso.resposta)
            dupla->roteiroCancelamento({*caso.resposta});

        EXPECT_EQ(cenario.cancelamento.cancelar(kMotivo, id), falha(caso.mensagem));

        // Lifts the simulated keychain failure, if the case set one. It has to come after
        // cancelar, or the locked keychain case would no longer fail.
        cenario.chaveiro->setFalha(std::nullopt);
        // Matches by prefix, so the line may continue after the expected text, but exactly one
        // line may name the failure.
        EXPECT_EQ(cenario.log.comecandoCom(caso.linha).size(), 1) << cenario.log.tudo().toStdString();
        EXPECT_EQ(cenario.nota(id).status, NotaStatus::Autorizada);
        EXPECT_TRUE(cenario.atividadesRegistradas().isEmpty());
    }
}

TEST_F(CancelamentoDubleTest, ReplacementNeedsACancelledNoteWithAKey)
{
    const qint64 autorizada = novaNota(NotaStatus::Autorizada, kChave, 1);
    const qint64 semChave = novaNota(NotaStatus::Cancelada, std::nullopt, 2);
    struct Caso
    {
        qint64 id;
        QString linha;
    };
    const Caso casos[] = {
        {999, S("[CancelamentoService] substituir: nota original não encontrada")},
        {autorizada, S("[CancelamentoService] substituir: status 2 != 4")},
        {semChave, S("[CancelamentoService] substituir: sem chave de acesso")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.id);
        c.log.limpar();
        EXPECT_EQ(c.cancelamento.substituir(caso.id), std::nullopt);
        // The whole log is this one line, so the refusal comes from the intended check and nothing
        // runs after it.
        EXPECT_EQ(c.log.linhas(), QStringList{caso.linha});
    }
    // Still the two notes stored above: no refused call left a draft behind.
    EXPECT_EQ(c.contarNotas(), 2);
}

TEST_F(CancelamentoDubleTest, ReplacementNumberComesFromTheNotesAlone)
{
    // The highest number among the notes is 11, held by a rejected one, so the replacement gets
    // 12. It is neither 8, the original's number plus one, nor 51, which would follow the 50
    // confirmed in c.numeros.
    const qint64 cancelada = novaNota(NotaStatus::Cancelada, kChave, 7);
    novaNota(NotaStatus::Rejeitada, std::nullopt, 11);
    c.numeros.confirmar(2, CenarioWorkflow::kCnpj, 50, QStringLiteral("1"));

    const std::optional<qint64> nova = c.cancelamento.substituir(cancelada);

    ASSERT_TRUE(nova.has_value());
    EXPECT_EQ(c.nota(*nova).numeroDps, 12);
}

TEST_F(CancelamentoDubleTest, ReplacementErrorIsLoggedAndAnswersNothing)
{
    const qint64 cancelada = novaNota(NotaStatus::Cancelada, kChave, 1);
    // Without this table a statement inside substituir throws SQLite::Exception, although the note
    // itself meets the conditions for a replacement.
    c.db.customStatement(QStringLiteral("DROP TABLE log_entries"));

    EXPECT_EQ(c.cancelamento.substituir(cancelada), std::nullopt);

    const QStringList erros = c.log.comecandoCom(S("[CancelamentoService] substituir erro: "));
    // Asserted because the next line reads erros[0].
    ASSERT_EQ(erros.size(), 1);
    EXPECT_TRUE(erros[0].endsWith(S("(SQLite::Exception)"))) << erros[0].toStdString();
    // The failure is logged as two entries, the error with its exception type and one for the
    // stack, while the caller receives only nullopt.
    EXPECT_EQ(c.log.comecandoCom(S("[CancelamentoService] stack: ")).size(), 1);
}
