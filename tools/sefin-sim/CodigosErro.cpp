/*
 * Looks up the official Portuguese message of a rejection code in a fixed table compiled into the
 * program. The simulator passes a code and puts the text into the error object of its JSON answer.
 * A code without an entry yields an empty string, which descricaoDe in SefinNacionalSimulador.cpp
 * replaces with a simulated text. The table is constant and nothing else is kept between calls, so
 * no lock is needed around a lookup.
 */
#include "CodigosErro.h"

#include <utility>

namespace CodigosErro {

// The match is exact and case-sensitive: "E0004" is found, while "e0004" or "E0004" with a space
// around it gives the empty string.
QString descricao(const QString& codigo)
{
    // Texts are not unique: E0714 and E0930 read the same, and so do E0715 and E0932, so a code
    // cannot be found back from its message. The literals are handed out through fromUtf8; reading
    // them as Latin-1 would garble the accents.
    static const std::pair<const char*, const char*> tabela[] = {
        // DPS (annex I)
        {"E0004",
         "Conteúdo do identificador informado na DPS difere da concatenação dos campos correspondentes."},
        {"E0006",
         "Ambiente informado diverge do ambiente de recebimento para o qual o emitente enviou a DPS."},
        {"E0008",
         "A data e hora de emissão da DPS deve ser anterior ou igual à data do seu processamento (dhProc) "
         "pelo Sistema Nacional NFS-e."},
        {"E0014",
         "Conjunto de Série, Número, Código do Município Emissor e CNPJ/CPF informado nesta DPS já existe "
         "em uma NFS-e gerada a partir de uma DPS enviada anteriormente."},
        {"E0116", "A IM deve ser informada para o emitente prestador do serviço na DPS, conforme informações "
                  "complementares registradas no CNC NFS-e do município emissor informado na DPS."},
        {"E0120",
         "IM do prestador não deve ser informado, pois não existem informações complementares registradas "
         "no CNC NFS-e do município emissor informado na DPS."},
        {"E0714", "Arquivo enviado com erro na assinatura."},
        {"E0715", "Certificado Digital da assinatura inválido."},
        {"E0717", "A assinatura é obrigatória quando for enviado para o Web Service."},
        {"E0718", "A assinatura deve ser feita com o certificado digital do emitente da DPS."},
        {"E1235", "O XML não atende ao esquema (XSD) do leiaute do Sistema Nacional NFS-e."},
        // Event requests (annex II)
        {"E0806",
         "Conteúdo do identificador informado no pedido de registro do evento difere da concatenação dos "
         "campos correspondentes."},
        {"E0812",
         "O CNPJ do autor do pedido de registro de evento não corresponde à base do CNPJ informada no "
         "certificado digital da assinatura do pedido."},
        {"E0813",
         "O CNPJ autor informado no pedido de registro de evento não corresponde ao \"AUTOR DO PEDIDO DE "
         "REGISTRO DE EVENTO\" indicado na planilha \"Tipo Eventos\"."},
        {"E0819",
         "O pedido de registro de evento não pode ser validado pois a NFS-e indicada não existe no Sistema "
         "Nacional NFS-e."},
        {"E0831",
         "O pedido de registro deste evento deve ser enviado para o ambiente que gerou a NFS-e referenciada "
         "no pedido."},
        {"E0840",
         "O sistema não pode processar a validação deste  pedido de registro de Evento de Cancelamento de "
         "NFS-e pois o evento de Cancelamento de NFS-e, vinculado à NFS-e indicada no pedido, impede seu "
         "processamento."},
        {"E0930", "Arquivo enviado com erro na assinatura."},
        {"E0932", "Certificado Digital da assinatura inválido."},
        {"E0936", "A assinatura é obrigatória quando for enviado paraa API."},
    };
    // The first entry with the code wins, so a second entry for the same code would have no
    // effect.
    for (const auto& [c, texto] : tabela)
        if (codigo == QLatin1String(c))
            return QString::fromUtf8(texto);
    // An unknown code is an ordinary result here, not an error; the caller decides what to show
    // instead.
    return {};
}

} // namespace CodigosErro
