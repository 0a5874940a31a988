/*
 * Runs a Python script as a child process and trades JSON lines with it: commands go to its stdin,
 * and events come back from its stdout into a queue. Reading is a chain of asynchronous line reads
 * on the default main context. Events therefore only arrive while something iterates that context,
 * which wait_for does through run_until. The destructor cancels the pending read, stops the child
 * and spins the loop until the read callback marks the stream ended.
 */
#include "peer_process.h"

#include <csignal>

namespace quillet::testing {

bool PeerProcess::start(const std::string& script, const std::vector<std::string>& args,
                        std::string* error) {
  std::vector<const gchar*> argv = {"/usr/bin/python3", script.c_str()};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  // g_subprocess_newv needs a null-terminated argv; its pointers borrow from `script` and `args`
  // for the duration of the call.
  argv.push_back(nullptr);
  GError* raw_error = nullptr;
  process_.reset(g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &raw_error));
  if (!process_) {
    *error = raw_error->message;
    g_error_free(raw_error);
    return false;
  }
  // A data input stream over the child's stdout gives line-at-a-time reads.
  lines_.reset(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
  cancellable_.reset(g_cancellable_new());
  // Starts the read chain: each completed line schedules the next, until a read returns no line.
  read_next();
  return true;
}

PeerProcess::~PeerProcess() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (process_) {
    g_subprocess_send_signal(process_.get(), SIGTERM);
    // Waiting reaps the child, so the pipe reaches end of output or the cancelled read completes
    // during the spin below.
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  // Let the cancelled read report back before the stream goes.
  if (lines_) run_until([this] { return ended_; }, 5000);
}

void PeerProcess::read_next() {
  g_data_input_stream_read_line_async(lines_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                                      &PeerProcess::on_line, this);
}

void PeerProcess::on_line(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  platform::GCharPtr line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                               nullptr, &raw_error));
  platform::GErrorPtr error(raw_error);
  auto* self = static_cast<PeerProcess*>(data);
  if (!line) {
    self->ended_ = true;  // end of output, an error, or cancelled by the destructor
    return;
  }
  // Parsing without exceptions; a line that is not JSON is dropped rather than failing the test.
  auto parsed = nlohmann::json::parse(line.get(), nullptr, false);
  if (!parsed.is_discarded()) self->received_.push_back(std::move(parsed));
  // Only reached when a line arrived, so once ended_ is set no further read is queued.
  self->read_next();
}

void PeerProcess::send(const nlohmann::json& command) {
  const std::string text = command.dump() + "\n";
  GOutputStream* in = g_subprocess_get_stdin_pipe(process_.get());
  g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
  g_output_stream_flush(in, nullptr, nullptr);
}

std::optional<nlohmann::json> PeerProcess::wait_for(const std::string& event) {
  std::optional<nlohmann::json> found;
  run_until([&] {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      // An "error" event ends any wait at once with a test failure. It is removed so that later
      // waits do not trip over it again.
      if (it->value("event", "") == "error") {
        ADD_FAILURE() << "the peer failed while waiting for " << event << ": " << it->dump();
        received_.erase(it);
        return true;
      }
      // The first matching event in arrival order wins.
      if (it->value("event", "") == event) {
        found = std::move(*it);
        received_.erase(it);
        return true;
      }
    }
    // ended_ stays set, so any later wait returns at once with nullopt.
    return ended_;
  });
  return found;
}

std::optional<nlohmann::json> PeerProcess::request(const nlohmann::json& command,
                                                   const std::string& reply) {
  send(command);
  return wait_for(reply);
}

}  // namespace quillet::testing
