# Loads a filled Homebrew formula with a stand-in for the little of Homebrew's
# formula language it uses, checks its declarations, and runs its `test do`
# block against a built tool, as `brew test` would run it against the
# installed one. Homebrew's assertions are Minitest's, so these are too.
# The block runs the tool, which writes the fixed run log: as root on Linux in a
# /tmp of its own (a mount namespace with its own tmpfs), the formula, the tool
# and this script staged outside /tmp first; elsewhere the machine's log is
# saved and put back.
# Usage: ruby formula_test_block.rb FORMULA BIN_DIR VERSION
require "fileutils"
require "minitest"
require "rbconfig"
require "pathname"
require "tmpdir"

# Homebrew's Pathname#write makes the parent folders and never overwrites.
class Pathname
  alias plain_write write

  def write(content, *args, **options)
    raise "Will not overwrite #{self}" if exist?

    dirname.mkpath
    plain_write(content, *args, **options)
  end
end

class Formula
  include Minitest::Assertions
  attr_accessor :assertions

  class << self
    attr_reader :fields, :dependencies, :test_block

    def inherited(subclass)
      super
      @last_defined = subclass
    end

    def last_defined = @last_defined

    %i[desc homepage url version sha256 license].each do |field|
      define_method(field) { |value| (@fields ||= {})[field] = value }
    end

    def depends_on(dependency) = (@dependencies ||= []) << dependency
    def test(&block) = @test_block = block
  end

  def initialize(bin, version, testpath)
    @bin = bin
    @version = version
    @testpath = testpath
    @assertions = 0
  end

  attr_reader :bin, :version, :testpath

  # As Homebrew's: the command's standard output, and a failure unless it
  # exits with the expected status.
  def shell_output(command, status = 0)
    output = IO.popen(command, &:read)
    assert_equal status, $?.exitstatus, "exit status of #{command}"
    output
  end
end

formula_path, bin_dir, version = ARGV
abort "usage: ruby formula_test_block.rb FORMULA BIN_DIR VERSION" unless version

RUN_LOG = "/tmp/flutter_tool_log.txt"
if ENV["FCL_OWN_TMP"].nil? && RbConfig::CONFIG["host_os"].include?("linux") && Process.uid.zero? &&
   system("unshare -m sh -c 'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1")
  stage = Dir.mktmpdir("fcl-formula-stage", "/var/tmp")
  begin
    FileUtils.cp(__FILE__, "#{stage}/formula_test_block.rb")
    FileUtils.cp(formula_path, "#{stage}/formula.rb")
    FileUtils.mkdir("#{stage}/bin")
    FileUtils.cp(File.join(bin_dir, "flutter-cocos-link"), "#{stage}/bin/")
    ok = system({ "FCL_OWN_TMP" => "1" }, "unshare", "-m", "sh", "-c",
                'mount -t tmpfs tmpfs /tmp && exec "$@"', "sh", RbConfig.ruby,
                "#{stage}/formula_test_block.rb", "#{stage}/formula.rb", "#{stage}/bin", version,
                chdir: stage)  # the folder it was started in may be in the hidden /tmp
  ensure
    FileUtils.rm_rf(stage)
  end
  exit(ok ? 0 : 1)
end
saved_log = ENV["FCL_OWN_TMP"].nil? && File.file?(RUN_LOG) ? File.binread(RUN_LOG) : nil
at_exit do
  next unless ENV["FCL_OWN_TMP"].nil?

  if saved_log
    File.binwrite(RUN_LOG, saved_log)
  else
    FileUtils.rm_f(RUN_LOG)
  end
end
load formula_path
formula = Formula.last_defined
abort "#{formula_path} defines no formula" unless formula

fields = formula.fields
problems = []
%i[desc homepage url sha256 license].each do |field|
  problems << "#{field} is missing" unless fields[field]
  problems << "#{field} still holds a placeholder: #{fields[field]}" if fields[field].to_s.match?(/@[A-Z0-9]+@/)
end
# Homebrew reads the version from the URL's file name; a version line that
# repeats it is what its audit reports.
problems << "a version line repeats the URL's version" if fields.key?(:version)
url_version = fields[:url].to_s[/-(\d+(?:\.\d+)*)\.tar\.gz\z/, 1]
problems << "the URL gives the version #{url_version.inspect}, not #{version}" unless url_version == version
problems << "the licence is #{fields[:license].inspect}, not \"MIT\"" unless fields[:license] == "MIT"
problems << "cmake is not a build dependency" unless formula.dependencies.include?("cmake" => :build)
problems << "macOS 11 (Big Sur) is not the oldest macOS" unless formula.dependencies.include?(macos: :big_sur)
problems << "there is no test block" unless formula.test_block
abort problems.join("\n") unless problems.empty?

Dir.mktmpdir("fcl-formula-test") do |dir|
  testpath = Pathname(dir)
  instance = formula.new(Pathname(File.expand_path(bin_dir)), version, testpath)
  Dir.chdir(testpath) { instance.instance_eval(&formula.test_block) }
  puts "formula #{formula.name}: declarations and test block pass (#{instance.assertions} assertions)"
rescue Minitest::Assertion => e
  abort "formula #{formula.name}: test block fails: #{e.message}"
end
