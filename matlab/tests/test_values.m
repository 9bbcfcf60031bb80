function test_values(dir)
% Values and times of every channel kind equal what the C interface reads,
% from the multi-stream file and from the zip file, whole, by sample range
% and by time range; and the kit's own values where it states them.
  X = load_expected(dir);
  for file = {X.dat, X.qaz}
    rec = qxopen(file{1});
    check_info(rec, X);
    check_channels(rec, X.channels);
    assert(qxchannels(rec).Rate(qxchannels(rec).Index == X.a), X.sample_rate);
    check_kit_values(rec, X);
    check_ranges(rec, X);
    check_times(rec, X);
    clear rec;
  end
  rec = qxopen(X.more);
  check_channels(rec, X.more_channels);
  check_more_kinds(rec, X);
end

function X = load_expected(dir)
  run(fullfile(dir, 'expected.m'));
end

function check_info(rec, X)
  i = rec.info;
  assert(i.SampleRate, X.sample_rate);
  assert(i.Duration, X.duration);
  assert(i.StartDays, X.start_days);
  assert(i.MeasIndex, X.meas_index);
  if exist('datetime') == 0
    assert(i.StartTime, X.start_days + datenum(1899, 12, 30));
  end
end

function check_channels(rec, channels)
  T = qxchannels(rec);
  kinds = {'synchronous', 'asynchronous', 'single value'};
  assert(numel(T.Name), numel(channels));
  for k = 1:numel(channels)
    c = channels{k};
    assert(T.Name{k}, c.name);
    assert(T.Unit{k}, c.unit);
    assert(T.Index(k), c.index);
    assert(T.Samples(k), c.count);
    switch c.list
      case 0, assert(T.Kind{k}, kinds{c.chtype + 1});
      case 1, assert(T.Kind{k}, 'complex');
      case 2, assert(T.Kind{k}, 'text');
      case 3, assert(T.Kind{k}, 'binary');
    end
    % By index, and by name where the name is the channel's own, exactly
    % the C interface's values.
    [t, v] = qxread(rec, c.index);
    if sum(strcmp(T.Name, c.name)) == 1
      [t2, v2] = qxread(rec, c.name);
      assert(isequal(t, t2) && isequal(v, v2), 'name and index read differently: %s', c.name);
    end
    assert(isequal(size(t), [c.count 1]), 'times of %s', c.name);
    assert(isequal(t, c.t), 'times of %s', c.name);
    assert(isequal(v, c.v), 'values of %s', c.name);
    switch c.list
      case 0
        assert(isa(v, 'double') && isreal(v) && isequal(size(v), [c.count c.width]));
      case 1
        assert(isa(v, 'double') && iscomplex(v) && any(imag(v(:)) ~= 0) && isequal(size(v), [c.count c.width]));
      case 2
        assert(iscellstr(v) && isequal(size(v), [c.count 1]));
      case 3
        assert(iscell(v) && all(cellfun(@(b) isa(b, 'uint8') && size(b, 1) == 1, v)));
    end
  end
end

function check_kit_values(rec, X)
  [~, a] = qxread(rec, X.a);
  assert(isequal(a, X.kit_a(:)));
  [~, note] = qxread(rec, 'Note');
  assert(note, {X.note_text});
  [tb, bin] = qxread(rec, X.bin);
  assert(isequal(bin, X.payloads(:)));
  assert(numel(tb), numel(X.payloads));
  [tz, z] = qxread(rec, X.z);
  % The kit stores x + 0.5i at position x.
  assert(imag(z(1:3)) - real(z(1:3)), [0.5; 0.5; 0.5]);
end

function c = channel(X, index)
  for k = 1:numel(X.channels)
    if X.channels{k}.index == index
      c = X.channels{k};
      return;
    end
  end
  error('no channel %d', index);
end

function check_ranges(rec, X)
  % {channel, [first last]}; rows outside the stored samples are cut.
  cases = {X.a, [1 3]; X.a, [1000 1002]; X.a, [2499 2600]; X.a, [2501 2600]; X.a, [5 4]; ...
           X.z, [10 12]; X.gps, [2 3]; X.gps, [3 9]; X.bin, [2 2]; X.note, [1 1]; X.spectrum, [7 9]};
  for k = 1:size(cases, 1)
    c = channel(X, cases{k, 1});
    r = cases{k, 2};
    rows = r(1):min(r(2), c.count);
    [t, v] = qxread(rec, c.index, 'Range', r);
    assert(isequal(t, c.t(rows)), 'times of %s in [%d %d]', c.name, r(1), r(2));
    assert(isequal(v, c.v(rows, :)), 'values of %s in [%d %d]', c.name, r(1), r(2));
  end
end

function check_times(rec, X)
  % {channel, [t0 t1]}: the samples whose times lie in the closed interval,
  % across the gap between the storing periods, inside it, before, after.
  gap = [X.periods(1, 2) + 0.5, X.periods(2, 1) - 0.5];
  cases = {X.a, [0.998 3.002]; X.a, gap; X.a, [-5 0]; X.a, [4.4985 100]; X.a, [0.5 0.5]; ...
           X.a, [0.0005 0.0015]; X.a, [2 1]; X.z, [0.01 0.02]; X.gps, [0.25 3]; X.gps, [0.3 0.4]; ...
           X.bin, [0 1]; X.note, [0 10]};
  for k = 1:size(cases, 1)
    c = channel(X, cases{k, 1});
    w = cases{k, 2};
    rows = find(c.t >= w(1) & c.t <= w(2));
    [t, v] = qxread(rec, c.name, 'Time', w);
    assert(isequal(t, c.t(rows)), 'times of %s in [%g %g]', c.name, w(1), w(2));
    assert(isequal(v, c.v(rows, :)), 'values of %s in [%g %g]', c.name, w(1), w(2));
    if strcmp(c.name, 'A') && w(1) == 0.998
      assert(numel(rows) > 4);   % both sides of the gap
    end
  end
end

function check_more_kinds(rec, X)
  T = qxchannels(rec);
  % An asynchronous array channel: one row of 4 per value, cut by range and time.
  [t, v] = qxread(rec, 'Spectrum');
  assert(size(v, 2) == 4 && size(v, 1) == numel(t) && numel(t) > 10);
  [t2, v2] = qxread(rec, 'Spectrum', 'Range', [2 3]);
  assert(isequal(v2, v(2:3, :)) && isequal(t2, t(2:3)));
  [t3, v3] = qxread(rec, 'Spectrum', 'Time', [t(4) t(6)]);
  assert(isequal(v3, v(4:6, :)) && isequal(t3, t(4:6)));
  % Names and units beyond ASCII, as UTF-8 (Octave's char).
  k = find(strcmp(T.Name, sprintf('\303\226ltemperatur')));
  assert(numel(k) == 1 && strcmp(T.Unit{k}, sprintf('\302\260C')));
  [~, oil] = qxread(rec, sprintf('\303\226ltemperatur'));
  assert(numel(oil) == T.Samples(k) && T.Samples(k) > 0);
  % A single value, and a channel without values.
  [t, g] = qxread(rec, 'Gain');
  assert(isequal(g, 2.5) && numel(t) == 1 && strcmp(T.Kind{strcmp(T.Name, 'Gain')}, 'single value'));
  [t, e] = qxread(rec, 'Empty');
  assert(isempty(t) && isempty(e) && size(t, 2) == 1);
  [t, e] = qxread(rec, 'Empty', 'Time', [0 10]);
  assert(isempty(t) && isempty(e));
  % Two channels of one name: the name reads the first in list order.
  twins = T.Index(strcmp(T.Name, 'Twin'));
  assert(numel(twins) == 2);
  [~, first] = qxread(rec, twins(1));
  [~, second] = qxread(rec, twins(2));
  [~, byName] = qxread(rec, 'Twin');
  assert(isequal(byName, first) && ~isequal(first, second));
  % The sample count is what a whole read delivers: the value at the last
  % storing stop is there, and no value is made up past a stream's end.
  [t, v] = qxread(rec, 'Edge');
  assert(isequal(t, [0.5; 3.5; 4610 / 1024]) && isequal(v, [1; 2; 3]));
  assert(T.Samples(strcmp(T.Name, 'Edge')) == 3);
  [t, v] = qxread(rec, 'Own');
  assert(numel(t) == T.Samples(strcmp(T.Name, 'Own')) && numel(v) == numel(t));
  assert(all(diff(t) > 0) && all(t < 4610 / 1024));
  [t2, v2] = qxread(rec, 'Own', 'Time', [t(end) 100]);
  assert(isequal(t2, t(end)) && isequal(v2, v(end)));
end
