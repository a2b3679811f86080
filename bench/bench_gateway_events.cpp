// Decoding a session stream: 100,000 realistic GatewayEvent frames (mostly
// text deltas, with tool calls carrying nested arguments, tool results and
// interactive questions), through the strict reader, beside a bare
// nlohmann::json::parse of the same bytes.

#include "gateway/GatewayEvent.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kFrames = 100000;

std::string frame(int seq) {
    const std::string head =
        R"({"session_id":"9b2f6c1e-4d7a-4f2e-8a51-3c0d7e9f1a22","runtime_kind":"claude_agent_sdk",)"
        R"("created_at":"2026-12-13T08:00:00.)" +
        std::to_string(100000 + seq % 900000) + R"(+00:00","sequence":)" + std::to_string(seq) + ",";
    switch (seq % 20) {
    case 0:
        return head + R"("event_type":"tool_call","payload":{"tool_call_id":"toolu_01A)" +
               std::to_string(seq) +
               R"(","tool_name":"Bash","risk":"shell","status":"pending","arguments":{"command":"rg -n \"TODO\" src | head -50",)"
               R"("timeout":120000,"run_in_background":false,"description":"Find open TODOs",)"
               R"("env":{"LANG":"C.UTF-8","depth":3},"paths":["src","tests",null]}}})";
    case 1:
        return head + R"("event_type":"tool_result","payload":{"tool_call_id":"toolu_01A)" +
               std::to_string(seq - 1) +
               R"(","is_error":false,"result":"src/gateway/GatewayClient.cpp:42: // TODO: retry on 503\n)"
               R"(src/console/Timeline.cpp:88: // TODO: collapse long outputs\n"}})";
    case 2:
        return head +
               R"("event_type":"telemetry_update","payload":{"prompt_tokens":18234,"completion_tokens":912,)"
               R"("total_cost_usd":0.0731}})";
    case 3:
        if (seq % 100 == 3) {
            return head +
                   R"("event_type":"interactive_prompt","payload":{"prompt_id":"prompt_7f3","questions":[)"
                   R"({"question":"Which database should the migration target?","is_multi_select":false,"options":[)"
                   R"j({"id":"pg","text":"PostgreSQL 16"},{"id":"lite","text":"SQLite (bundled)"}]},)j"
                   R"({"question":"Also update the fixtures?","is_multi_select":true,"options":[]}]}})";
        }
        [[fallthrough]];
    default:
        return head +
               R"("event_type":"text_delta","payload":{"text":"I'll look at the failing test first, then )"
               R"(check how the client maps a 503 reply."}})";
    }
}

const std::vector<std::string>& frames() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        out.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            out.push_back(frame(i));
        }
        return out;
    }();
    return all;
}

std::int64_t totalBytes() {
    std::int64_t n = 0;
    for (const auto& f : frames()) {
        n += static_cast<std::int64_t>(f.size());
    }
    return n;
}

void BM_DecodeGatewayEvents(benchmark::State& state) {
    const auto& all = frames();
    for (auto _ : state) {
        for (const std::string& f : all) {
            GatewayEvent e = wire::decodeText<GatewayEvent>(f);
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_DecodeGatewayEvents)->Unit(benchmark::kMillisecond);

void BM_BareNlohmannParse(benchmark::State& state) {
    const auto& all = frames();
    for (auto _ : state) {
        for (const std::string& f : all) {
            Json j = Json::parse(f);
            benchmark::DoNotOptimize(j);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_BareNlohmannParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
