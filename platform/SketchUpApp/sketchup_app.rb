# The SketchUp application as far as the bridge extension and the importer see it:
# the open model's import, the periodic kivProcess call, and the importer registered
# for the package and bundle list extensions. See README.md.
require "fileutils"
require "open3"
require "optparse"

options = { poll_ms: 250 }
OptionParser.new do |o|
  o.banner = "usage: ruby sketchup_app.rb --extension SO --host HOST --importer SO --models DIR [--poll-ms N]"
  o.on("--extension PATH") { |v| options[:extension] = File.expand_path(v) }
  o.on("--host PATH") { |v| options[:host] = File.expand_path(v) }
  o.on("--importer PATH") { |v| options[:importer] = File.expand_path(v) }
  o.on("--models DIR") { |v| options[:models] = File.expand_path(v) }
  o.on("--poll-ms N", Integer) { |v| options[:poll_ms] = v }
end.parse!
%i[extension host importer models].each do |key|
  abort "sketchup_app: --#{key} is required" unless options[key]
end
FileUtils.mkdir_p(options[:models])
$stdout.sync = true

# The importer asks SketchUp's Ruby for its extension list; the stand-in of that
# lives beside this folder.
SKETCHUP_RUBY = File.expand_path("../SketchupRuby", __dir__)

module Sketchup
  class Model
    def initialize(host:, importer:, models:)
      @host = host
      @importer = importer
      @models = models
      @count = 0
    end

    # Hands the file to the importer registered for its extension and answers
    # whether a model came of it, as SketchUp's own import does.
    def import(path, _show_options = false)
      path = path.to_s
      puts "import #{path}"
      @count += 1
      base = File.basename(path).sub(/\.[^.]*\z/, "").gsub(/[^A-Za-z0-9._-]/, "_")
      output = File.join(@models, format("%03d_%s.skp", @count, base))
      env = { "RUBYLIB" => [SKETCHUP_RUBY, ENV["RUBYLIB"]].compact.join(File::PATH_SEPARATOR) }
      out, status = Open3.capture2e(env, @host, @importer, "convert", path, output)
      if status.success? && out.include?("written yes")
        faces = out.scan(/^\s*faces (\d+)$/).sum { |(n)| n.to_i }
        materials = out[/^materials (\d+)$/, 1].to_i
        puts "model written: #{output} faces=#{faces} materials=#{materials}"
        true
      else
        reason = out.lines.grep(/^result|error/).map(&:strip).join("; ")
        puts "import failed: #{path} (#{reason.empty? ? "exit #{status.exitstatus}" : reason})"
        false
      end
    end
  end

  class << self
    attr_accessor :active_model
  end
end

Sketchup.active_model = Sketchup::Model.new(host: options[:host], importer: options[:importer],
                                            models: options[:models])
require options[:extension]
ipc = TheNimra_it::IPC.new

stop = false
%w[INT TERM].each { |signal| trap(signal) { stop = true } }
puts "ready"
connected = false
until stop
  now = ipc.kivIsConnected
  if now != connected
    connected = now
    puts(connected ? "connected" : "disconnected")
  end
  nil while ipc.kivProcess
  sleep(options[:poll_ms] / 1000.0)
end
