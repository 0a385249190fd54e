/*
 * Plays a public CNPJ lookup service over HTTP with fixed answers, so that a client's handling of
 * good, odd and failing replies can be tried. The number asked for selects the scenario: a table
 * maps each known CNPJ to a behaviour and, for some, a change to a common sample record.
 * responderConsulta logs the request, rejects malformed numbers, finds the case and either answers
 * at once or builds the record, adjusts it and sends it. The request log and the shutdown flag are
 * shared between server threads under one mutex, and encerrar wakes a slow answer that is still
 * waiting.
 */
#include "CnpjWsSimulador.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace {

const char* const tipoJson = "application/json; charset=utf-8";

enum class Comportamento
{
    registro,        // 200 with the record, after the case's changes
    lento,           // the record, but only after the slow delay
    muitasConsultas, // 429, the service's rate limit
    erroInterno,     // 500
    corpoTruncado,   // 200 with a body cut in the middle of the JSON
    corpoLista,      // 200 with a JSON array instead of an object
};

using Ajuste = std::function<void(QJsonObject& raiz, QJsonObject& estabelecimento)>;

// One row of the scenario table. An empty `ajuste` leaves the sample record as it is, and it is
// consulted only for the behaviours that end in a record, registro and lento.
struct Caso
{
    const char* cnpj;
    const char* descricao;
    Comportamento comportamento;
    Ajuste ajuste;
};

// toObject() returns a copy, so the changed city has to be inserted again to reach the
// establishment. `ibgeId` is a QJsonValue so that cases can send a number, a text or a boolean.
void mudarCidade(QJsonObject& estabelecimento, const QJsonValue& ibgeId)
{
    QJsonObject cidade = estabelecimento.value(QStringLiteral("cidade")).toObject();
    cidade.insert(QStringLiteral("ibge_id"), ibgeId);
    estabelecimento.insert(QStringLiteral("cidade"), cidade);
}

// Built on the first call and constant from then on, so server threads can read it without a lock
// and the pointers that casoDe hands out stay valid.
const std::vector<Caso>& casos()
{
    static const std::vector<Caso> tabela = {
        {"40000001000150",
         "registro completo (RUA + DAS FLORES, número, complemento, e-mail, ibge_id número)",
         Comportamento::registro,
         {}},
        {"40000002000103", "ibge_id como texto \"3550308\"", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { mudarCidade(e, QStringLiteral("3550308")); }},
        {"40000003000140", "sem número (null), complemento e e-mail vazios, logradouro já com o tipo",
         Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) {
             // tipo_logradouro still says "RUA", so a client that simply joins the two fields
             // would get "RUA RUA DAS FLORES".
             e.insert(QStringLiteral("logradouro"), QStringLiteral("RUA DAS FLORES"));
             // Null and empty text are different cases in JSON: the number is sent as null, the
             // complement and the e-mail as "".
             e.insert(QStringLiteral("numero"), QJsonValue::Null);
             e.insert(QStringLiteral("complemento"), QString());
             e.insert(QStringLiteral("email"), QString());
         }},
        {"40000004000194", "CEP com 7 dígitos (zero à esquerda perdido)", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { e.insert(QStringLiteral("cep"), QStringLiteral("1310100")); }},
        {"40000005000139", "ibge_id com 6 dígitos", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { mudarCidade(e, 355030); }},
        {"40000006000183", "429: limite de consultas", Comportamento::muitasConsultas, {}},
        {"40000007000128", "resposta lenta (além do tempo limite do programa)", Comportamento::lento, {}},
        {"40000008000172", "corpo JSON truncado", Comportamento::corpoTruncado, {}},
        {"40000009000117", "corpo JSON que é uma lista", Comportamento::corpoLista, {}},
        {"40000010000141", "500: erro interno", Comportamento::erroInterno, {}},
        {"40000011000196", "sem razao_social", Comportamento::registro,
         [](QJsonObject& r, QJsonObject&) { r.remove(QStringLiteral("razao_social")); }},
        {"40000012000130", "email como número", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { e.insert(QStringLiteral("email"), 12345); }},
        {"40000013000185", "ibge_id booleano", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { mudarCidade(e, true); }},
        {"40000014000120", "estado null", Comportamento::registro,
         [](QJsonObject&, QJsonObject& e) { e.insert(QStringLiteral("estado"), QJsonValue::Null); }},
    };
    return tabela;
}

// Returns null for a number outside the table, which the caller answers with 404.
const Caso* casoDe(const std::string& cnpj)
{
    for (const Caso& caso : casos())
        if (cnpj == caso.cnpj)
            return &caso;
    return nullptr;
}

// The record as the public service lays it out (only part of its fields).
QJsonObject registro(const std::string& cnpj)
{
    const QString digitos = QString::fromStdString(cnpj);
    QJsonObject estabelecimento{
        {QStringLiteral("cnpj"), digitos},
        {QStringLiteral("tipo"), QStringLiteral("Matriz")},
        {QStringLiteral("nome_fantasia"), QStringLiteral("FLORES SERVIÇOS")},
        {QStringLiteral("situacao_cadastral"), QStringLiteral("Ativa")},
        {QStringLiteral("tipo_logradouro"), QStringLiteral("RUA")},
        {QStringLiteral("logradouro"), QStringLiteral("DAS FLORES")},
        {QStringLiteral("numero"), QStringLiteral("100")},
        {QStringLiteral("complemento"), QStringLiteral("SALA 2")},
        {QStringLiteral("bairro"), QStringLiteral("JARDIM PAULISTA")},
        {QStringLiteral("cep"), QStringLiteral("01310100")},
        {QStringLiteral("ddd1"), QStringLiteral("11")},
        {QStringLiteral("telefone1"), QStringLiteral("32345678")},
        {QStringLiteral("email"), QStringLiteral("contato@floresefilhos.com.br")},
        {QStringLiteral("pais"), QJsonObject{{QStringLiteral("id"), QStringLiteral("1058")},
                                             {QStringLiteral("iso2"), QStringLiteral("BR")},
                                             {QStringLiteral("nome"), QStringLiteral("Brasil")}}},
        {QStringLiteral("estado"), QJsonObject{{QStringLiteral("id"), 26},
                                               {QStringLiteral("nome"), QStringLiteral("São Paulo")},
                                               {QStringLiteral("sigla"), QStringLiteral("SP")},
                                               {QStringLiteral("ibge_id"), 35}}},
        {QStringLiteral("cidade"), QJsonObject{{QStringLiteral("id"), 5429},
                                               {QStringLiteral("nome"), QStringLiteral("São Paulo")},
                                               {QStringLiteral("ibge_id"), 3550308},
                                               {QStringLiteral("siafi_id"), QStringLiteral("7107")}}},
    };
    // The root is the first eight digits, so 40000001000150 gives "40000001".
    return QJsonObject{
        {QStringLiteral("cnpj_raiz"), digitos.left(8)},
        {QStringLiteral("razao_social"), QStringLiteral("FLORES & FILHOS SERVIÇOS LTDA")},
        {QStringLiteral("capital_social"), QStringLiteral("50000.00")},
        {QStringLiteral("natureza_juridica"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("2062")},
                     {QStringLiteral("descricao"), QStringLiteral("Sociedade Empresária Limitada")}}},
        {QStringLiteral("estabelecimento"), estabelecimento},
    };
}

std::string json(const QJsonObject& objeto)
{
    return QJsonDocument(objeto).toJson(QJsonDocument::Compact).toStdString();
}

// Builds only the body. The caller sets the same number as the HTTP status, and the two have to be
// kept equal by hand.
std::string erro(int status, const char* titulo, const char* detalhes)
{
    return json(QJsonObject{{QStringLiteral("status"), status},
                            {QStringLiteral("titulo"), QString::fromUtf8(titulo)},
                            {QStringLiteral("detalhes"), QString::fromUtf8(detalhes)}});
}

// Checks length and digits but not the check digits, so "11111111111111" passes here and ends as a
// 404 rather than a 400. Comparing with '0' and '9' keeps the test independent of the locale.
bool quatorzeDigitos(const std::string& texto)
{
    if (texto.size() != 14)
        return false;
    for (const char c : texto)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

CnpjWsSimulador::CnpjWsSimulador() : CnpjWsSimulador(Opcoes{}) {}

CnpjWsSimulador::CnpjWsSimulador(Opcoes opcoes) : m_opcoes(opcoes) {}

// Derived from the same table that answers the requests, so a new case appears here by itself. The
// closing entry describes the answer for numbers that are not in the table.
std::vector<CnpjWsSimulador::Cenario> CnpjWsSimulador::cenarios()
{
    std::vector<Cenario> lista;
    for (const Caso& caso : casos())
        lista.push_back({caso.cnpj, caso.descricao});
    lista.push_back({"(outro)", "404: CNPJ não encontrado"});
    return lista;
}

// The handlers keep a pointer to this object, so it must outlive the server's use of them.
void CnpjWsSimulador::registrar(httplib::Server& servidor)
{
    // The group also matches nothing, so "/cnpj/" reaches the handler and gets its 400. It stops
    // at a slash, so a CNPJ written with one does not match this route.
    servidor.Get(R"(/cnpj/([^/]*))", [this](const httplib::Request& pedido, httplib::Response& resposta) {
        responderConsulta(pedido, resposta);
    });
    servidor.Get("/_sim/cnpj/consultas",
                 [this](const httplib::Request&, httplib::Response& resposta) { listarConsultas(resposta); });
}

// Meant to be called from another thread while requests may still be waiting in aguardar. The flag
// stays set afterwards, so later slow queries are cut short as well.
void CnpjWsSimulador::encerrar()
{
    {
        // Setting the flag under the mutex prevents a lost wake-up: a waiter cannot check it, find
        // it false and fall asleep after the notification has gone by.
        const std::lock_guard trava(m_mutex);
        m_encerrando = true;
    }
    m_acordar.notify_all();
}

// True when the whole delay went by, false when the shutdown came first or had already begun.
bool CnpjWsSimulador::aguardar(std::chrono::milliseconds atraso)
{
    std::unique_lock trava(m_mutex);
    // The wait releases the mutex, so other requests are logged and answered meanwhile. The
    // predicate sends a spurious wake-up back to waiting for the time that remains.
    return !m_acordar.wait_for(trava, atraso, [this] { return m_encerrando; });
}

void CnpjWsSimulador::responderConsulta(const httplib::Request& pedido, httplib::Response& resposta)
{
    // Group 1 of the route's pattern, the path segment after "/cnpj/".
    const std::string cnpj = pedido.matches[1];
    {
        // Logged before the checks, so rejected, unknown and failing queries are listed too. The
        // inner block drops the lock before the answer is made; aguardar locks the same mutex, and
        // holding it until then would deadlock.
        const std::lock_guard trava(m_mutex);
        m_consultas.push_back({pedido.path, pedido.get_header_value("Accept")});
    }
    if (!quatorzeDigitos(cnpj)) {
        resposta.status = 400;
        resposta.set_content(erro(400, "Requisição inválida", "CNPJ inválido"), tipoJson);
        return;
    }
    const Caso* caso = casoDe(cnpj);
    if (caso == nullptr) {
        resposta.status = 404;
        resposta.set_content(erro(404, "Não Encontrado", "CNPJ não encontrado na base de dados"), tipoJson);
        return;
    }
    // The error and broken-body cases return from inside the switch; lento and registro break out
    // of it to the shared code that sends the record.
    switch (caso->comportamento) {
    case Comportamento::muitasConsultas:
        resposta.status = 429;
        // Agrees with the 60 seconds named in the message, so a client may read the waiting time
        // from either place.
        resposta.set_header("Retry-After", "60");
        resposta.set_content(
            erro(429, "Muitas requisições",
                 "Excedido o limite máximo de 3 consultas por minuto. Liberação ocorrerá em 60s"),
            tipoJson);
        return;
    case Comportamento::erroInterno:
        resposta.status = 500;
        resposta.set_content(erro(500, "Erro interno", "Tente novamente mais tarde"), tipoJson);
        return;
    case Comportamento::corpoTruncado: {
        const std::string inteiro = json(registro(cnpj));
        // Cut before it is handed over, so the declared length matches the shortened body: the
        // client sees a complete HTTP answer whose JSON does not parse. The status is left unset,
        // which httplib sends as 200.
        resposta.set_content(inteiro.substr(0, inteiro.size() / 2), tipoJson);
        return;
    }
    case Comportamento::corpoLista:
        resposta.set_content("[]", tipoJson);
        return;
    case Comportamento::lento:
        // When shutdown interrupts the delay the request ends with 503 and no body, so the
        // server's thread is free at once and not after the full wait.
        if (!aguardar(m_opcoes.atrasoLento)) {
            resposta.status = 503;
            return;
        }
        break;
    case Comportamento::registro:
        break;
    }
    QJsonObject raiz = registro(cnpj);
    if (caso->ajuste) {
        // The establishment is taken out as a copy, changed and put back. The insertion replaces
        // the one in `raiz`, so a case must change the establishment through its second parameter;
        // a change made to it through the first would be lost.
        QJsonObject estabelecimento = raiz.value(QStringLiteral("estabelecimento")).toObject();
        caso->ajuste(raiz, estabelecimento);
        raiz.insert(QStringLiteral("estabelecimento"), estabelecimento);
    }
    resposta.set_content(json(raiz), tipoJson);
}

// Lists the logged queries as a JSON array, oldest first, so that a test can check which paths and
// Accept headers a client really sent. With no queries yet the answer is "[]".
void CnpjWsSimulador::listarConsultas(httplib::Response& resposta)
{
    QJsonArray lista;
    {
        // The lock covers only the walk through the log, which other threads may be extending; the
        // text is produced from the local copy after it is released.
        const std::lock_guard trava(m_mutex);
        for (const Consulta& consulta : m_consultas)
            lista.append(QJsonObject{{QStringLiteral("caminho"), QString::fromStdString(consulta.caminho)},
                                     {QStringLiteral("accept"), QString::fromStdString(consulta.accept)}});
    }
    resposta.set_content(QJsonDocument(lista).toJson(QJsonDocument::Compact).toStdString(), tipoJson);
}
