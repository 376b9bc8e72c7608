# Stand-in for the "sketchup" library of the host's embedded Ruby: only the extension
# list, filled from SKETCHUP_EXTENSIONS ("Name=Version;Name=Version"), read on every
# call so that one process can try several installations.
module Sketchup
  Extension = Struct.new(:name, :version)

  def self.extensions
    ENV.fetch('SKETCHUP_EXTENSIONS', '').split(';').map do |entry|
      name, version = entry.split('=', 2)
      Extension.new(name, version.to_s)
    end
  end
end
