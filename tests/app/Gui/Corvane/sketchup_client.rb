# SketchUp as the bridge extension sees it, reduced to the open model's import:
# the extension is loaded into this real Ruby interpreter, connects to Corvane's
# local server, and every path it imports is printed as one JSON line.
#
#   ruby sketchup_client.rb path/to/Nimra_it_x64.so
#
# Ends when its standard input closes.
require "json"

$stdout.sync = true

module Sketchup
  class Model
    def import(path, show_options)
      puts JSON.generate(event: "import", path: path, options: show_options)
      "imported"
    end
  end

  def self.active_model
    @active_model ||= Model.new
  end
end

require ARGV.fetch(0)

Thread.new do
  $stdin.read
  exit!(0)
end

ipc = TheNimra_it::IPC.new
connected = false
loop do
  now = ipc.kivIsConnected
  puts JSON.generate(event: now ? "connected" : "disconnected") if now != connected
  connected = now
  ipc.kivProcess
  sleep 0.02
end
