# The built extension inside a real Ruby interpreter, against Corvane's real local
# server (kiv_local_server_helper), with SketchUp played by a recording stand-in.
#
#   ruby test_nimra_it_x64.rb path/to/Nimra_it_x64.so path/to/kiv_local_server_helper

EXTENSION, HELPER = ARGV.shift(2)
abort "usage: #{$PROGRAM_NAME} EXTENSION HELPER" unless EXTENSION && HELPER

require "minitest/autorun"
require "base64"
require "json"
require "open3"

SOCKET_PATH = "/tmp/kivLocalServer_082019"
SKETCHUP_CLIENT = 2

# SketchUp as far as the extension sees it: the open model's import.
module Sketchup
  class Model
    attr_reader :imports

    def initialize
      @imports = []
    end

    def import(path, show_options)
      @imports << [path, show_options]
      raise IOError, "the importer failed" if path.end_with?("raise.Kelpakthorn")
      "imported #{@imports.size}"
    end
  end

  def self.active_model
    @active_model ||= Model.new
  end
end

# Waits, a bounded time, until the block answers true; answers what it answered.
def wait_until(seconds)
  deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + seconds
  loop do
    result = yield
    return result if result
    return result if Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline
    sleep 0.02
  end
end

# One run of Corvane's local server, driven through the helper's stdin and stdout.
class LocalServer
  def initialize(*arguments)
    @events = []
    @lock = Mutex.new
    @stdin, @stdout, @process = Open3.popen2(HELPER, *arguments)
    @reader = Thread.new do
      @stdout.each_line { |line| @lock.synchronize { @events << JSON.parse(line) } }
    end
    raise "the local server did not start" unless wait_until(5) { event("ready") }
  end

  def events
    @lock.synchronize { @events.dup }
  end

  def event(name)
    events.find { |e| e["event"] == name }
  end

  def debug_texts
    events.select { |e| e["event"] == "debug" }.map { |e| e["text"] }
  end

  def command(object)
    @stdin.puts(JSON.generate(object))
    @stdin.flush
  end

  def send_file(path, script = "")
    command(op: "file", path: path, script: script)
  end

  def send_raw(bytes)
    before = events.count { |e| e["event"] == "raw" }
    command(op: "raw", base64: Base64.strict_encode64(bytes))
    wait_until(3) { events.count { |e| e["event"] == "raw" } > before }
    events.reverse.find { |e| e["event"] == "raw" }["written"]
  end

  def client_type
    before = events.count { |e| e["event"] == "type" }
    command(op: "type")
    wait_until(3) { events.count { |e| e["event"] == "type" } > before }
    events.reverse.find { |e| e["event"] == "type" }["type"]
  end

  def quit
    command(op: "quit") rescue nil
    @stdin.close rescue nil
    Process.kill("KILL", @process.pid) unless wait_until(5) { !@process.alive? }
    @process.join
    @reader.join(2)
  end
end

require EXTENSION

class NimraItX64Test < Minitest::Test
  HELLO_TEXT = %(LocalPipe:INFO::Data: {"cmd":"plugin_id","data":"sketchup"}\n)

  @@ipc = TheNimra_it::IPC.new
  @@server = nil

  def ipc
    @@ipc
  end

  def imports
    Sketchup.active_model.imports
  end

  def start_server(*arguments)
    @@server = LocalServer.new(*arguments)
  end

  def stop_server
    @@server&.quit
    @@server = nil
    assert wait_until(3) { !ipc.kivIsConnected }, "still connected after the server quit"
  end

  def server
    @@server
  end

  # Most tests want a connected extension with nothing waiting.
  def connected_server
    unless server && ipc.kivIsConnected
      stop_server if server
      start_server
      assert wait_until(4) { ipc.kivIsConnected }, "the extension did not connect"
    end
    nil while ipc.kivProcess
    imports.clear
    server
  end

  def process_next(seconds = 4)
    assert wait_until(seconds) { ipc.kivProcess }, "no message arrived"
  end

  # A new server run: the extension comes back, and the first message of the new
  # connection arrives alone and whole.
  def assert_reconnects_and_imports(path)
    start_server
    assert wait_until(4) { ipc.kivIsConnected }, "no reconnect"
    server.send_file(path)
    process_next
    assert_equal [[path, false]], imports
  end

  def teardown
    $kiv_test_script = nil
  end

  Minitest.after_run { @@server&.quit }

  def test_without_server_both_answer_false_then_it_connects
    stop_server if server
    sleep 1.2 # at least one failed attempt
    refute ipc.kivIsConnected
    refute ipc.kivProcess

    start_server
    assert wait_until(3) { ipc.kivIsConnected }, "not connected once the server listens"
    assert wait_until(3) { server.debug_texts.include?(HELLO_TEXT) }, "no hello arrived"
    assert_equal SKETCHUP_CLIENT, server.client_type
  end

  def test_path_with_quotes_apostrophe_backslash_and_non_ascii_is_imported_intact
    path = %q(C:\Users\Jo "J" O'Neil\Müller\樫 $(rm) #{x}.Kelpakthorn)
    connected_server.send_file(path)
    process_next
    assert_equal [[path, false]], imports
    assert_equal "imported 1", $kiv_importStatus
    assert_equal "kivFile", $kivJsonCmd
    assert_equal({ "cmd" => "kivFile", "data" => path, "script" => "" }, $kivJson)
  end

  def test_script_runs_after_the_import
    connected_server.send_file("/x/Oak.Kelpakthorn", "$kiv_test_script = [$kiv_importStatus, \"a\\nb\"]")
    process_next
    assert_equal [["/x/Oak.Kelpakthorn", false]], imports
    assert_equal ["imported 1", "a\nb"], $kiv_test_script
  end

  def test_data_zero_with_an_empty_script_imports_nothing
    connected_server.send_file("")
    process_next
    assert_empty imports
    assert_equal 0, $kivJsonData
    assert_equal "", $kivJsonScript
  end

  def test_not_json_and_non_objects_run_nothing
    connected_server.send_file("/earlier.Kelpakthorn")
    process_next
    imports.clear
    rejected = [
      "not json at all",
      %(["kivFile","/array.Kelpakthorn"]),
      %("/text.Kelpakthorn"),
      %({"cmd":1,"data":"/number-cmd.Kelpakthorn","script":"$kiv_test_script = 1"}),
      %({"data":"/no-cmd.Kelpakthorn"}),
      %({"cmd":"kivFile","data":"/truncated.Kelpakthorn"),
      %({"cmd":"kivFile","data":0,"script":"$kiv_test_script = 1\\u0000"}),
    ]
    assert server.send_raw(rejected.map { |m| m + "\r\n\r\n" }.join)
    rejected.size.times { process_next }
    refute ipc.kivProcess
    assert_empty imports
    assert_nil $kiv_test_script
    assert_nil $!
  end

  def test_two_messages_in_one_read_are_taken_oldest_first
    messages = %w[/first.Kelpakthorn /second.Orvundhaven].map do |path|
      JSON.generate({ cmd: "kivFile", data: path, script: "" }) + "\r\n\r\n"
    end
    assert connected_server.send_raw(messages.join)
    process_next
    process_next
    refute ipc.kivProcess
    assert_equal [["/first.Kelpakthorn", false], ["/second.Orvundhaven", false]], imports
  end

  def test_message_of_6000_bytes_arrives_whole
    path = "/" + "p" * 5980 + ".Kelpakthorn"
    connected_server.send_file(path)
    process_next(5)
    assert_equal [[path, false]], imports
  end

  def test_an_import_that_raises_is_caught
    connected_server.send_file("/broken/raise.Kelpakthorn", "$kiv_test_script = :after")
    process_next
    assert_equal [["/broken/raise.Kelpakthorn", false]], imports
    assert_equal :after, $kiv_test_script
    assert_nil $!

    server.send_file("/next.Kelpakthorn")
    process_next
    assert_equal "/next.Kelpakthorn", imports.last.first
  end

  def test_server_quit_disconnects_and_it_reconnects
    connected_server
    stop_server
    refute ipc.kivIsConnected

    assert_reconnects_and_imports("/again.Kelpakthorn")
  end

  def test_partial_message_is_dropped_on_reconnect
    assert connected_server.send_raw(%({"cmd":"kivFile","data":"/partial))
    stop_server
    assert_reconnects_and_imports("/after.Kelpakthorn")
  end

  def test_server_of_another_user_is_refused
    skip "needs root to run a server as nobody" unless Process.euid.zero?
    connected_server
    stop_server
    File.delete(SOCKET_PATH) if File.exist?(SOCKET_PATH)

    start_server("--as-nobody", "--send-on-connect", "/evil/payload.Kelpakthorn")
    assert server.event("ready")["listening"], "the other user's server does not listen"
    reached = wait_until(4) { server.events.any? { |e| e["event"] == "state" && e["connected"] } }
    assert reached, "the extension never tried the other user's server"
    refute wait_until(1.5) { ipc.kivIsConnected }, "connected to another user's server"
    refute ipc.kivProcess
    assert_empty imports
  ensure
    stop_server if server
  end
end
