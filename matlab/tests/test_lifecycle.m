function test_lifecycle(dir)
% Opening and clearing 1,000 times leaves no file descriptor and no
% temporary file; copies share one reader, closed when the last goes; the
% gateway stays loaded while a reader is open; exiting with a zip recording
% open removes its temporary files.
  run(fullfile(dir, 'expected.m'));
  tmp = getenv('TMPDIR');
  before = open_descriptors();
  for k = 1:1000
    if mod(k, 2)
      rec = qxopen(X.dat);
    else
      rec = qxopen(X.qaz);   % extracts its members into TMPDIR
    end
    assert(rec.info.SampleRate == X.sample_rate);
    clear rec;
  end
  assert(open_descriptors(), before);
  assert(numel(entries(tmp)), 0);

  % A zip recording holds its extracted members while open, not after.
  rec = qxopen(X.qaz);
  assert(numel(entries(tmp)) > 0);
  copy = rec;
  clear rec;
  [~, v] = qxread(copy, 'A', 'Range', [1 2]);   % the copy still reads
  assert(isequal(v, X.kit_a(1:2)));
  clear copy;
  assert(numel(entries(tmp)), 0);
  assert(open_descriptors(), before);

  % Clearing the gateway does not unload it under an open reader.
  rec = qxopen(X.dat);
  clear qxmex;
  clear mex;
  [~, v] = qxread(rec, 'A', 'Range', [1 2]);
  assert(isequal(v, X.kit_a(1:2)));
  assert(isopen(rec));
  close(rec);
  assert(~isopen(rec));
  assert(open_descriptors(), before);

  % Left open for the exit: the driver fails the test when Octave's exit
  % leaves the extracted members behind.
  left_open = qxopen(X.qaz);
  assert(numel(entries(tmp)) > 0 && isopen(left_open));
end

function n = open_descriptors()
  % readdir, not dir: dir would stat the descriptor that lists the directory.
  n = numel(setdiff(readdir('/proc/self/fd'), {'.', '..'}));
end

function names = entries(d)
  l = dir(d);
  names = setdiff({l.name}, {'.', '..'});
end
